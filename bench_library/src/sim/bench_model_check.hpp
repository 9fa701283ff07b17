// The simulators' own checks of a bench model read from a file, reported at
// the lines the failing parts were written on.
#ifndef BENCHRIG_SIM_BENCH_MODEL_CHECK_HPP
#define BENCHRIG_SIM_BENCH_MODEL_CHECK_HPP

#include <vector>

#include "model/bench_model.hpp"
#include "bench_file/yaml_fields.hpp"

namespace benchrig::sim {

// Where the parts of a model start in its file.
struct ModelLines {
    int instruments_key = 1;
    int jtag_key = 1;
    int ports_key = 1;
    std::vector<int> instruments{};  // one per placement
    std::vector<int> devices{};      // one per chain device
    std::vector<int> ports{};        // one per port
};

// Builds each simulator from `bench`, part by part and then whole, and
// reports what any of them refuses.
void check_model(const BenchModel& bench, const ModelLines& lines, Diagnostics& diagnostics);

}  // namespace benchrig::sim

#endif
