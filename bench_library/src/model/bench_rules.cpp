#include "model/bench_rules.hpp"

#include "model/board_rules.hpp"
#include "model/family_wires.hpp"
#include "model/gpib_rules.hpp"
#include "model/port_line_wires.hpp"
#include "model/port_rules.hpp"

namespace benchrig {

void check_family(const BenchModel& model, Family family, ModelFaults& faults) {
    // Only the simulation joins two families (check_family_wires refuses
    // wires to anything else); there the wires are checked as the lines
    // they make.
    const bool joined = model.simulated(Family::jtag) && model.simulated(Family::parallel_ports);
    switch (family) {
        case Family::gpib:
            check_placements(model.instruments, faults);
            break;
        case Family::jtag:
            check_board(model.jtag, faults);
            if (joined && !model.port_line_wires.empty()) check_port_line_wires(model, faults);
            break;
        case Family::parallel_ports:
            check_ports(model.parallel_port, faults);
            if (joined) check_cable_taps(model, faults);
            break;
    }
}

}  // namespace benchrig
