#include "model/usb_identity.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace benchrig {

namespace {

bool serial_character(char c) { return c > ' ' && c < 0x7f && c != ':' && c != ','; }

// The third field of an IEEE 488.2 identity, its characters that a serial
// number may not hold left out.
std::string identity_serial(const std::string& identity) {
    std::size_t start = 0;
    for (int field = 0; field < 2; ++field) {
        start = identity.find(',', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const std::string field = identity.substr(start, identity.find(',', start) - start);
    std::string serial;
    std::copy_if(field.begin(), field.end(), std::back_inserter(serial), serial_character);
    return serial.substr(0, max_usb_serial_length);
}

}  // namespace

UsbIdentity usb_identity(const Placement& placement) {
    UsbIdentity identity{default_usb_vendor_id,
                         static_cast<std::uint16_t>(default_usb_product_base + placement.address),
                         {}};
    if (placement.usb) {
        identity.vendor_id = static_cast<std::uint16_t>(placement.usb->vendor_id);
        identity.product_id = static_cast<std::uint16_t>(placement.usb->product_id);
        if (placement.usb->serial) identity.serial = *placement.usb->serial;
    }
    if (identity.serial.empty()) identity.serial = identity_serial(placement.model.identity);
    if (identity.serial.empty()) identity.serial = "GPIB" + std::to_string(placement.address);
    return identity;
}

std::string usb_resource(const UsbIdentity& identity) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "0x%04X::0x%04X", identity.vendor_id, identity.product_id);
    return "USB0::" + std::string(ids) + "::" + identity.serial + "::INSTR";
}

void check_usb_identities(const std::vector<Placement>& instruments, ModelFaults& faults) {
    // Each identity with the path of its first instrument and whether that
    // one gave it.
    std::map<std::tuple<unsigned, unsigned, std::string>, std::pair<std::string, bool>> taken;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const Placement& placement = instruments[i];
        const std::string at = member(indexed("instruments", i), "usb");
        bool sound = true;
        if (placement.usb) {
            for (const auto& [key, value] : {std::pair{"vendor_id", placement.usb->vendor_id},
                                             std::pair{"product_id", placement.usb->product_id}}) {
                if (value > 0xffff) {
                    faults.add(member(at, key), std::to_string(value) + " is outside 0 to 0xFFFF");
                    sound = false;
                }
            }
            const auto& serial = placement.usb->serial;
            if (serial && (serial->empty() || serial->size() > max_usb_serial_length ||
                           !std::all_of(serial->begin(), serial->end(), serial_character))) {
                faults.add(member(at, "serial"),
                           "a serial number has 1 to " + std::to_string(max_usb_serial_length) +
                               " printable characters, none of them a blank, ':' or ','");
                sound = false;
            }
        }
        // The identity of an instrument whose own is unsound is not compared.
        if (!sound) continue;
        const UsbIdentity identity = usb_identity(placement);
        const bool given = placement.usb.has_value();
        const auto [first, fresh] =
            taken.emplace(std::tuple{identity.vendor_id, identity.product_id, identity.serial},
                          std::pair{at, given});
        // Two default identities meet only at a shared address, which is a
        // fault of its own.
        if (!fresh && (given || first->second.second))
            faults.add(at, "a second instrument with the USB identity " + usb_resource(identity),
                       first->second.first);
    }
}

}  // namespace benchrig
