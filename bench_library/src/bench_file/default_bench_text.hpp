// The text of the shipped default bench file, benches/default.yaml, as the
// build compiled it into the library.
#ifndef BENCHRIG_BENCH_FILE_DEFAULT_BENCH_TEXT_HPP
#define BENCHRIG_BENCH_FILE_DEFAULT_BENCH_TEXT_HPP

#include <string_view>

namespace benchrig {

inline constexpr std::string_view default_bench_file_name = "default.yaml";

std::string_view default_bench_text();

}  // namespace benchrig

#endif
