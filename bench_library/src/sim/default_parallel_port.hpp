// The parallel ports of the built-in bench, as the default bench file
// describes them.
#ifndef BENCHRIG_SIM_DEFAULT_PARALLEL_PORT_HPP
#define BENCHRIG_SIM_DEFAULT_PARALLEL_PORT_HPP

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "sim/parallel_port_model.hpp"

namespace benchrig::sim {

inline constexpr unsigned int default_scan_port = BENCHRIG_PPORT_LPT1;
inline constexpr unsigned int default_loopback_port = BENCHRIG_PPORT_LPT2;
inline constexpr unsigned int default_empty_port = BENCHRIG_PPORT_LPT3;

ParallelPortModel default_parallel_port();

}  // namespace benchrig::sim

#endif
