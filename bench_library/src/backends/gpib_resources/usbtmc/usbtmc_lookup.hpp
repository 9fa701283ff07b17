// The usbtmc devices the kernel lists in sysfs, and the one a USB resource
// names. The driver registers each device as usbtmcN in the usbmisc class:
// <sysfs>/class/usbmisc/usbtmcN links to the class device, whose `device`
// is the USB interface (bInterfaceNumber, hex), whose parent directory is
// the USB device (idVendor and idProduct, four hex digits, and serial);
// the device file is <device directory>/usbtmcN.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_LOOKUP_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_LOOKUP_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/gpib_resources/usbtmc/usbtmc_transport.hpp"

namespace benchrig::gpib_resources {

struct ListedUsbtmc {
    std::string name;  // "usbtmc0", also its device file's name
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string serial{};  // empty for a device that has none
    int interface_number = 0;
};

struct UsbtmcListing {
    std::vector<ListedUsbtmc> devices{};  // in the order of their numbers
    std::string failure{};                // why the class could not be read; empty when it was
};

UsbtmcListing listed_usbtmc_devices(std::string_view sysfs_root);

// The device of `listing` that `resource` names: its vendor, product and
// serial number, and its interface, or the first of its interfaces that
// the driver serves when the resource names none. Null when there is none.
const ListedUsbtmc* named_device(const UsbtmcListing& listing, const UsbtmcResource& resource);

// Why `resource` names no device of `listing`, naming those there are:
// "no usbtmc device in /sys/class/usbmisc is 0x0957:0x1755 with serial
// MY123 (there are: usbtmc0, 0x1209:0x4005 serial SIM0001)".
std::string not_listed(const UsbtmcListing& listing, const UsbtmcResource& resource,
                       std::string_view sysfs_root);

// "0x0957:0x1755".
std::string usb_ids(std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace benchrig::gpib_resources

#endif
