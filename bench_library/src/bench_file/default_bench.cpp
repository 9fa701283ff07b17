#include "bench_file/default_bench.hpp"

#include <stdexcept>

#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench_text.hpp"

namespace benchrig {

BenchModel default_bench() {
    ParsedBench parsed = parse_bench(default_bench_text(), default_bench_file_name);
    // The shipped file is checked by the tests; a fault in it is the build's.
    if (!parsed.model) {
        throw std::logic_error("the built-in bench does not load: " +
                               parsed.diagnostics.front().text());
    }
    return std::move(*parsed.model);
}

}  // namespace benchrig
