// Bench description files: a YAML text that describes everything the
// simulated bench has, read into a BenchModel. Reading never throws and never
// aborts; a text that is not a sound bench gives its diagnostics instead.
#ifndef BENCHRIG_SIM_BENCH_FILE_HPP
#define BENCHRIG_SIM_BENCH_FILE_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bench_model.hpp"

namespace benchrig {

inline constexpr int bench_file_version = 1;

// What is wrong, and where: "bench.yaml:12: instruments[1].address: ...".
struct BenchDiagnostic {
    std::string file{};
    int line = 0;       // 1-based
    std::string key{};  // the path to the value, e.g. "jtag.chain[0].ir_length"
    std::string message{};

    std::string text() const;
};

struct ParsedBench {
    std::optional<BenchModel> model{};  // set exactly when `diagnostics` is empty
    std::vector<BenchDiagnostic> diagnostics{};
};

// Reads `text` as a bench file called `file_name` (used in the diagnostics
// only), then runs the simulators' own checks on what it describes, so a
// model it gives can be simulated.
ParsedBench parse_bench(std::string_view text, std::string_view file_name);

// Reads the file at `path` the same way; an unreadable file is one diagnostic.
ParsedBench load_bench_file(const std::string& path);

}  // namespace benchrig

#endif
