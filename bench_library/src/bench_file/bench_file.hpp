// Bench description files: a YAML text that describes the bench's families
// and the back end each runs on, read into a BenchModel. Reading never
// throws and never aborts; a text that is not a sound bench gives its
// diagnostics instead.
#ifndef BENCHRIG_BENCH_FILE_BENCH_FILE_HPP
#define BENCHRIG_BENCH_FILE_BENCH_FILE_HPP

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bench_model.hpp"

namespace benchrig {

inline constexpr int bench_file_version = 1;

// Where a bench file names another file it is read with (a device's BSDL
// file): "bench.yaml", 12, "jtag.chain[0].bsdl".
struct NamedBy {
    std::string file{};
    int line = 0;
    std::string key{};
};

// What is wrong, and where: "bench.yaml:12: instruments[1].address: ...",
// or in a file the bench file names, "u1.bsd:40: BOUNDARY_REGISTER: ...
// (from jtag.chain[0].bsdl at bench.yaml:12)".
struct BenchDiagnostic {
    std::string file{};
    int line = 0;       // 1-based
    std::string key{};  // the path to the value, e.g. "jtag.chain[0].ir_length"
    std::string message{};
    std::optional<NamedBy> named_by{};  // set for a fault in a file the bench file names

    // "FILE:LINE: KEY: MESSAGE", the key and the message cut to
    // max_shown_key and max_shown_message characters (with "...").
    std::string text() const;
};

inline constexpr std::size_t max_shown_key = 160;
inline constexpr std::size_t max_shown_message = 320;

struct ParsedBench {
    std::optional<BenchModel> model{};  // set exactly when `diagnostics` is empty
    std::vector<BenchDiagnostic> diagnostics{};
};

// A file a bench file names, as read for it.
struct IncludedFile {
    std::string shown_name{};           // how its diagnostics name it
    std::optional<std::string> text{};  // none when it could not be read
    std::string failure{};              // then why not
};

// Reads the file a bench file names by `path`, as the bench file writes it.
// Each path a bench file names is read once, however many devices name it.
using IncludedFiles = std::function<IncludedFile(const std::string& path)>;

// The most bytes the files a bench file names hold together.
inline constexpr std::size_t max_named_file_bytes = std::size_t{32} << 20;
// The most boundary cells the chain's devices have together, from the bench
// file's lists and the BSDL files it names.
inline constexpr std::size_t max_chain_cells = 65536;

// Where `path`, as the bench file at `bench_path` names it, is: a relative
// path is taken from the bench file's folder.
std::string path_beside(const std::string& bench_path, const std::string& path);

// The files beside the bench file at `bench_path` on disk (path_beside). A
// file that is no regular file, or is longer than a BSDL file can be, is
// refused.
IncludedFiles files_beside(std::string bench_path);

// Reads `text` as a bench file called `file_name` (used in the diagnostics),
// with the files it names beside `file_name` (or read by `files`), then runs
// the back ends' checks (check_bench) on what it describes, so a model it
// gives can be built.
ParsedBench parse_bench(std::string_view text, std::string_view file_name);
ParsedBench parse_bench(std::string_view text, std::string_view file_name,
                        const IncludedFiles& files);

// Reads the file at `path` the same way; an unreadable file is one diagnostic.
ParsedBench load_bench_file(const std::string& path);

}  // namespace benchrig

#endif
