// The stderr line of a back end's fault: "benchrig: gpib: resources: ...",
// written whole with one write(2), so that lines of several threads and of
// the debug output never mix.
#ifndef BENCHRIG_BENCH_FAULT_LINE_HPP
#define BENCHRIG_BENCH_FAULT_LINE_HPP

#include <string_view>

namespace benchrig {

// Writes "benchrig: <text>\n" to stderr.
void fault_line(std::string_view text);

}  // namespace benchrig

#endif
