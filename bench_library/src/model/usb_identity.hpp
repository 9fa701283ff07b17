// The USB identity of an instrument served as a USBTMC device: what a bench
// file's `usb` key gives, or the default, and the rules a bench's
// identities follow (each within USB's ranges, none shared), so that a
// client can find each instrument by vendor, product and serial number.
#ifndef BENCHRIG_MODEL_USB_IDENTITY_HPP
#define BENCHRIG_MODEL_USB_IDENTITY_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

struct UsbIdentity {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string serial{};

    bool operator==(const UsbIdentity&) const = default;
};

// An instrument without a `usb` key is vendor 0x1209, product 0x4000 plus
// its GPIB address (so that no two share one), with the serial number its
// identity gives (the third field of *IDN?, as instruments report the one
// on their USB descriptor) or "GPIB<address>" when that has none.
inline constexpr std::uint16_t default_usb_vendor_id = 0x1209;
inline constexpr std::uint16_t default_usb_product_base = 0x4000;
// A serial number as a USB string descriptor holds it and a VISA resource
// can name it.
inline constexpr std::size_t max_usb_serial_length = 126;

// The identity of `placement`, whose `usb` key check_usb_identities found
// sound (or which has none).
UsbIdentity usb_identity(const Placement& placement);

// "USB0::0x1209::0x4005::SIM0001::INSTR".
std::string usb_resource(const UsbIdentity& identity);

// The faults of the instruments' `usb` keys, at "instruments[i].usb...": a
// vendor or product outside 0 to 0xFFFF, a serial number that is empty,
// longer than max_usb_serial_length or holds a character other than
// printable ASCII without blanks, ':' and ','; and an instrument whose
// identity, given or default, another has already (two defaults only meet
// at a shared GPIB address, reported as such).
void check_usb_identities(const std::vector<Placement>& instruments, ModelFaults& faults);

}  // namespace benchrig

#endif
