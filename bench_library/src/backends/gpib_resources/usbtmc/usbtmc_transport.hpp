// USB instruments through the kernel's usbtmc driver:
// USB[board]::VID::PID::SERIAL[::interface][::INSTR], the vendor and
// product hex (0x0957) or decimal, as VISA writes them, the device found in
// sysfs by its USB identity (usbtmc_lookup.hpp); or the device file a bench
// file gives the instrument as its `device` (/dev/usbtmc0, or a name a udev
// rule gives it), opened as it is.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_USBTMC_USBTMC_TRANSPORT_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/transport.hpp"

namespace benchrig::gpib_resources {

struct UsbtmcResource {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string serial{};
    std::optional<int> interface_number{};  // none: the device's first usbtmc interface
    // The device file given directly; empty when the device is looked up.
    std::string device{};
};

// Where the kernel shows its devices: sysfs, and the directory of the
// device files. Tests point them at served ones.
struct UsbtmcPlaces {
    std::string sysfs_root = "/sys";
    std::string device_directory = "/dev";
};

struct UsbtmcTransport : TransportDefaults {
    using Resource = UsbtmcResource;
    using Shared = UsbtmcPlaces;
    static constexpr std::array<SettingKey, 2> settings{{
        {"usbtmc_sysfs_root", SettingType::text,
         "where sysfs is, in which USB instruments are looked up by vendor, product and serial "
         "number (default /sys)"},
        {"usbtmc_device_directory", SettingType::text,
         "where the usbtmc driver's devices usbtmc0, usbtmc1, ... are (default /dev)"},
    }};
    // The board of a USB resource names a host controller, which the
    // kernel's driver makes no matter: it is accepted and not used.
    static constexpr std::array<std::string_view, 1> keywords{"USB"};
    static constexpr std::string_view form = "USB[board]::VID::PID::SERIAL[::interface]::INSTR";
    static constexpr std::string_view what = "USB instruments through the kernel's usbtmc driver";

    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    // The instrument whose `device` the bench file gives, as a resource.
    static Parsed<Resource> of_device(std::string_view device);
    static std::string destination(const Resource& resource);
    // The places from the back end's settings, each empty one a fault.
    static Shared share(const BenchModel& bench, const BackendSettings& settings,
                        ModelFaults* faults);
    static std::optional<std::string> refusal(const Resource&, const Shared&,
                                              const BackendSettings&) {
        return std::nullopt;
    }
    static void make_link(const Resource& resource, const LinkSetup& setup, Shared& shared,
                          Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
