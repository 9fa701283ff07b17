// The default bench model as the library once built it in C++.
#ifndef BENCHRIG_TESTS_REFERENCE_DEFAULT_BENCH_HPP
#define BENCHRIG_TESTS_REFERENCE_DEFAULT_BENCH_HPP

#include "model/bench_model.hpp"

namespace benchrig_test {

benchrig::BenchModel reference_default_bench();

}  // namespace benchrig_test

#endif
