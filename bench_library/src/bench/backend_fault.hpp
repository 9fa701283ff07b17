// The line a back end prints when it cannot reach its hardware or engine at
// run time, one for each fault: "benchrig: parallel_ports: ppdev: port
// 0x378 (/dev/parport0): permission denied; ...".
#ifndef BENCHRIG_BENCH_BACKEND_FAULT_HPP
#define BENCHRIG_BENCH_BACKEND_FAULT_HPP

#include <string_view>

#include "model/family.hpp"

namespace benchrig {

// Writes "benchrig: <family key>: <backend>: <cause>\n" to stderr in one
// write, so that lines of several threads never mix.
void backend_fault_line(Family family, std::string_view backend, std::string_view cause);

}  // namespace benchrig

#endif
