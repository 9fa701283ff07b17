#include "model/gpib_rules.hpp"

#include <map>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "model/serial_line_model.hpp"
#include "model/usb_identity.hpp"

namespace benchrig {

void check_placements(const std::vector<Placement>& instruments, ModelFaults& faults) {
    std::map<std::string, std::string> names;  // name -> the path of its first use
    std::map<int, std::string> addresses;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const Placement& placement = instruments[i];
        const std::string at = indexed("instruments", i);
        const std::string name_at = member(at, "name");
        // A connection names "instrument.signal", so a name holds no dot.
        if (placement.name.find('.') != std::string::npos) {
            faults.add(name_at, "an instrument name has no '.'");
        } else if (const auto [first, fresh] = names.emplace(placement.name, name_at); !fresh) {
            faults.add(name_at, "duplicate instrument name " + placement.name, first->second);
        }
        const std::string address_at = member(at, "address");
        if (placement.address < 1 || placement.address > BENCHRIG_GPIB_MAX_ADDRESS) {
            faults.add(address_at,
                       "GPIB address " + std::to_string(placement.address) + " is outside 1 to 30");
        } else if (const auto [first, fresh] = addresses.emplace(placement.address, address_at);
                   !fresh) {
            faults.add(address_at, "duplicate GPIB address " + std::to_string(placement.address),
                       first->second);
        }
    }
    check_usb_identities(instruments, faults);
    check_serial_lines(instruments, faults);
}

}  // namespace benchrig
