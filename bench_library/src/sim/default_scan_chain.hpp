// The built-in JTAG chain of the simulated bench: a controller, a port
// expander whose pins the scan-pin functions address, and a glue device
// without IDCODE, with the port expander's outputs wired back to inputs.
#ifndef BENCHRIG_SIM_DEFAULT_SCAN_CHAIN_HPP
#define BENCHRIG_SIM_DEFAULT_SCAN_CHAIN_HPP

#include "sim/jtag_model.hpp"

namespace benchrig::sim {

JtagModel default_scan_chain();

}  // namespace benchrig::sim

#endif
