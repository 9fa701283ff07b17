// The bounds of a bench file as a YAML document, checked before the document
// is built, so that any file is read or refused in bounded time and memory:
// its size, its bytes, how deep it nests and how many values it holds with
// each alias counted as the values it stands for. Without the last, a few
// kilobytes of aliases to aliases stand for millions of values, each of
// which the reader and the model checks would visit.
#ifndef BENCHRIG_BENCH_FILE_DOCUMENT_BOUNDS_HPP
#define BENCHRIG_BENCH_FILE_DOCUMENT_BOUNDS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig {

// The largest bench file, in bytes.
inline constexpr std::size_t max_bench_file_bytes = std::size_t{1} << 20;
// The most values (scalars, lists and mappings, keys among them) a bench
// file holds, each alias counted as the values of the node it names.
inline constexpr std::size_t max_bench_file_values = 100'000;
// The deepest nesting of lists and mappings in a bench file.
inline constexpr int max_bench_file_depth = 32;

// Where a document goes over a bound, and which.
struct BoundFault {
    int line = 1;     // 1-based
    std::string key;  // the path of the value, as the reader writes it; empty at the top
    std::string message;
};

// The first bound `text` goes over, or the line of a second document in it
// (a bench file holds one), as a fault; nothing for a document within every
// bound. A YAML syntax error is left for the reader, which reports it.
std::optional<BoundFault> document_bound_fault(std::string_view text);

}  // namespace benchrig

#endif
