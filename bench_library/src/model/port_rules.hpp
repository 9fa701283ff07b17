// What every parallel-port back end needs of a bench's ports: each one's
// three registers in I/O space, shared with no other port.
#ifndef BENCHRIG_MODEL_PORT_RULES_HPP
#define BENCHRIG_MODEL_PORT_RULES_HPP

#include "model/model_faults.hpp"
#include "model/parallel_port_model.hpp"

namespace benchrig {

// A port's registers: data at its base address, status and control above.
inline constexpr unsigned int port_register_count = 3;

// The faults of the ports' addresses, at "parallel_ports[i].address".
void check_port_addresses(const ParallelPortModel& model, ModelFaults& faults);

}  // namespace benchrig

#endif
