// What every parallel-port back end needs of a bench's ports: each one's
// three registers in I/O space, shared with no other port, and what the
// bench file plugs into their connectors, which holds on every back end
// (the file describes what is plugged in, and runs on the simulation as
// well).
#ifndef BENCHRIG_MODEL_PORT_RULES_HPP
#define BENCHRIG_MODEL_PORT_RULES_HPP

#include <string>

#include "model/model_faults.hpp"
#include "model/parallel_port_model.hpp"

namespace benchrig {

// A port's registers: data at its base address, status and control above.
inline constexpr unsigned int port_register_count = 3;

// The most stages a shift register on a port has: far more than a scan of
// it needs, and a bound on what one simulated register takes.
inline constexpr int max_shift_register_length = 65536;

// The faults of the ports' addresses, at "parallel_ports[i].address".
void check_port_addresses(const ParallelPortModel& model, ModelFaults& faults);

// Adds, under `path`, a length below 1 or above max_shift_register_length,
// or initial contents that are not `length` characters of '0' and '1'. The
// pins are checked with the rest of the connector.
void check_shift_register(const ShiftRegisterModel& model, const std::string& path,
                          ModelFaults& faults);

// Adds every fault of the ports: two ports whose registers overlap, a
// register past the end of I/O space, a device pin that is no signal pin or
// cannot serve its use, two devices driving one pin, a driven pin that is
// also a device's input, or a shift register whose length or contents are
// wrong.
void check_ports(const ParallelPortModel& model, ModelFaults& faults);

}  // namespace benchrig

#endif
