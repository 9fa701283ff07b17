// The built-in bench that the simulated library runs when nothing else is
// chosen, read from the shipped bench file benches/default.yaml.
#ifndef BENCHRIG_BENCH_FILE_DEFAULT_BENCH_HPP
#define BENCHRIG_BENCH_FILE_DEFAULT_BENCH_HPP

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "model/bench_model.hpp"

namespace benchrig {

inline constexpr int default_supply_address = BENCHRIG_SIM_SUPPLY_ADDRESS;
inline constexpr int default_meter_address = BENCHRIG_SIM_METER_ADDRESS;

BenchModel default_bench();

}  // namespace benchrig

#endif
