// How a bench is checked and built from its model: each family on the back
// end the model names, from the back-end table (backend_table.hpp), and
// each family the model lacks answering that it is not there.
#ifndef BENCHRIG_ASSEMBLY_BUILD_BENCH_HPP
#define BENCHRIG_ASSEMBLY_BUILD_BENCH_HPP

#include "bench/bench.hpp"
#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// Every fault of `model`, each at its path: what two families cannot share
// (model/family_wires.hpp), an unknown back end, and, for each family on a
// known one, the model's rules of the family (model/bench_rules.hpp) and
// what its back end cannot run. The model is built only when this finds
// nothing.
ModelFaults check_bench(const BenchModel& model);

// The bench `model` describes, each family on its back end and each family
// the model lacks answering BENCHRIG_E_NO_FAMILY. Throws
// std::invalid_argument with the first fault check_bench finds.
Bench build_bench(const BenchModel& model);

// A bench whose every family fails with BENCHRIG_E_BAD_BENCH.
Bench refusing_bench();

}  // namespace benchrig

#endif
