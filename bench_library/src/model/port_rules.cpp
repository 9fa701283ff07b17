#include "model/port_rules.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "text/hex_text.hpp"

namespace benchrig {

void check_port_addresses(const ParallelPortModel& model, ModelFaults& faults) {
    const auto& ports = model.ports;
    // Each base address with the first port at it, so that each port is
    // compared only with the few earlier ones near it.
    std::map<unsigned int, std::size_t> first_at;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const unsigned int base = ports[i].base_address;
        const std::string at = member(indexed("parallel_ports", i), "address");
        if (base > std::numeric_limits<unsigned int>::max() - (port_register_count - 1)) {
            faults.add(at, "port " + hex_text(base, 3) + " runs past I/O space");
            continue;
        }
        // The first earlier port whose registers meet this one's.
        std::optional<std::size_t> met;
        const unsigned int low = base < port_register_count ? 0 : base - (port_register_count - 1);
        for (auto near = first_at.lower_bound(low);
             near != first_at.end() && near->first <= base + (port_register_count - 1); ++near) {
            if (!met || near->second < *met) met = near->second;
        }
        first_at.emplace(base, i);
        if (!met) continue;
        const unsigned int other = ports[*met].base_address;
        const std::string other_at = member(indexed("parallel_ports", *met), "address");
        if (other == base) {
            faults.add(at, "duplicate port address " + hex_text(base, 3), other_at);
        } else {
            faults.add(at,
                       "the registers of ports " + hex_text(std::min(base, other), 3) + " and " +
                           hex_text(std::max(base, other), 3) + " overlap",
                       other_at);
        }
    }
}

}  // namespace benchrig
