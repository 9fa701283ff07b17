// The process's bench: the one the library's calls run on, built at the
// first call from the bench file BENCHRIG_BENCH names, or the built-in
// bench, and never destroyed.
#ifndef BENCHRIG_PROCESS_PROCESS_BENCH_HPP
#define BENCHRIG_PROCESS_PROCESS_BENCH_HPP

#include "bench/bench.hpp"

namespace benchrig {

// The bench the library runs for `bench_file` (BENCHRIG_BENCH): the default
// bench when it is null or empty, else the bench that file describes, or a
// refusing bench after printing on stderr why the file could not be loaded.
Bench bench_for(const char* bench_file);

// The process's bench, built on first use, from the bench file
// BENCHRIG_BENCH names or the default bench model. If building throws, the
// next call tries again. Tests may put another bench in its place while no
// call runs.
Bench& process_bench();

}  // namespace benchrig

#endif
