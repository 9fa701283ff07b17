#include "model/port_rules.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "text/hex_text.hpp"

namespace benchrig {

void check_port_addresses(const ParallelPortModel& model, ModelFaults& faults) {
    const auto& ports = model.ports;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const unsigned int base = ports[i].base_address;
        const std::string at = member(indexed("parallel_ports", i), "address");
        if (base > std::numeric_limits<unsigned int>::max() - (port_register_count - 1)) {
            faults.add(at, "port " + hex_text(base, 3) + " runs past I/O space");
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const unsigned int other = ports[j].base_address;
            const std::string other_at = member(indexed("parallel_ports", j), "address");
            if (other == base) {
                faults.add(at, "duplicate port address " + hex_text(base, 3), other_at);
                break;
            }
            if (std::max(base, other) - std::min(base, other) < port_register_count) {
                faults.add(at,
                           "the registers of ports " + hex_text(std::min(base, other), 3) +
                               " and " + hex_text(std::max(base, other), 3) + " overlap",
                           other_at);
                break;
            }
        }
    }
}

}  // namespace benchrig
