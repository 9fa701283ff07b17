#include "sim/default_parallel_port.hpp"

#include "sim/default_bench.hpp"

namespace benchrig::sim {

ParallelPortModel default_parallel_port() { return default_bench().parallel_port; }

}  // namespace benchrig::sim
