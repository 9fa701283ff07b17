// The one stderr line a real back end prints for a fault of its hardware or
// engine: "benchrig: jtag: openocd: cannot start openocd (not found on
// PATH); ...". Written with one write(2), so that it never mixes with other
// threads' output.
#ifndef BENCHRIG_BENCH_FAULT_LINE_HPP
#define BENCHRIG_BENCH_FAULT_LINE_HPP

#include <string_view>

#include "model/family.hpp"

namespace benchrig {

void fault_line(Family family, std::string_view backend, std::string_view cause);

}  // namespace benchrig

#endif
