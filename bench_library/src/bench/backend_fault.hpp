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

// A program that reports the faults of its back ends in its own words
// (benchrig-bench's discovery, which tries addresses nothing may answer at)
// takes the lines instead of stderr: `sink` gets each line, without its
// newline, from the thread that faulted. Null puts them back on stderr.
using BackendFaultSink = void (*)(std::string_view line);
void take_backend_faults(BackendFaultSink sink);

}  // namespace benchrig

#endif
