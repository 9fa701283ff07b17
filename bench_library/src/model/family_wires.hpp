// What a bench wires from one family to another: board pins to
// parallel-port lines, and a JTAG cable on a simulated port to the chain.
// Only the simulation joins two families, so such a wire needs both of its
// ends simulated; the rule is the model's, checked for every bench whatever
// its back ends, so that no back end has to repeat it.
#ifndef BENCHRIG_MODEL_FAMILY_WIRES_HPP
#define BENCHRIG_MODEL_FAMILY_WIRES_HPP

#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The faults of the wires between families, at "jtag.board.port_wires" and
// "parallel_ports[i].jtag_cable". A JTAG cable on real ports is what is
// really plugged in there, and no wire of the bench's.
void check_family_wires(const BenchModel& model, ModelFaults& faults);

// With both families simulated: a cable's far end is the chain's TAP, the
// one simulated chain's, so one port at most carries a cable; a second one
// is a fault at its "parallel_ports[i].jtag_cable".
void check_cable_taps(const BenchModel& model, ModelFaults& faults);

}  // namespace benchrig

#endif
