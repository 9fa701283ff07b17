#include "sim/default_scan_chain.hpp"

#include "sim/default_bench.hpp"

namespace benchrig::sim {

JtagModel default_scan_chain() { return default_bench().jtag; }

}  // namespace benchrig::sim
