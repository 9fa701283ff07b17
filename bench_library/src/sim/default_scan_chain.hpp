// The built-in JTAG chain of the simulated bench: the chain and board of
// the default bench file.
#ifndef BENCHRIG_SIM_DEFAULT_SCAN_CHAIN_HPP
#define BENCHRIG_SIM_DEFAULT_SCAN_CHAIN_HPP

#include "sim/jtag_model.hpp"

namespace benchrig::sim {

JtagModel default_scan_chain();

}  // namespace benchrig::sim

#endif
