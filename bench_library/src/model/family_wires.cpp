#include "model/family_wires.hpp"

#include <string>

namespace benchrig {

namespace {

// Where a family runs, for a message: "the chain is simulated", "the ports
// are on ppdev", or `absent` ("the bench has no parallel ports").
std::string runs_on(const BenchModel& model, Family family, std::string_view subject,
                    std::string_view absent) {
    if (!model.has(family)) return std::string(absent);
    if (model.simulated(family)) return std::string(subject) + " simulated";
    return std::string(subject) + " on " + model.backend(family).name;
}

}  // namespace

void check_family_wires(const BenchModel& model, ModelFaults& faults) {
    if (!model.port_line_wires.empty() &&
        !(model.simulated(Family::jtag) && model.simulated(Family::parallel_ports))) {
        faults.add("jtag.board.port_wires",
                   "the board's pins are wired to parallel-port lines only when the JTAG chain "
                   "and the parallel ports are both simulated; here " +
                       runs_on(model, Family::jtag, "the chain is", "the bench has no JTAG chain") +
                       " and " +
                       runs_on(model, Family::parallel_ports, "the ports are",
                               "the bench has no parallel ports"));
    }
    if (!model.simulated(Family::parallel_ports) || model.simulated(Family::jtag)) return;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        if (model.parallel_port.ports[i].jtag_cable) {
            faults.add(member(indexed("parallel_ports", i), "jtag_cable"),
                       "a JTAG cable on a simulated port reaches the chain only when the JTAG "
                       "chain is simulated too");
        }
    }
}

void check_cable_taps(const BenchModel& model, ModelFaults& faults) {
    bool cabled = false;
    for (std::size_t i = 0; i < model.parallel_port.ports.size(); ++i) {
        if (!model.parallel_port.ports[i].jtag_cable) continue;
        if (cabled)
            faults.add(member(indexed("parallel_ports", i), "jtag_cable"),
                       "the chain has one TAP, and a cable on another port reaches it");
        cabled = true;
    }
}

}  // namespace benchrig
