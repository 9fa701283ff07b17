// The bench file discovery writes: each instrument found once, where it is
// best reached, with its *IDN? reply as its identity and comments saying
// where each entry was found (and where else the same instrument answered);
// the parallel ports the kernel lists; what was found and cannot be placed.
// benchrig-bench accepts it, the library runs it on the real instruments,
// and without its `backends:` section it runs on the simulation, each
// instrument answering *IDN?.
#ifndef BENCHRIG_BENCH_TOOL_DISCOVERY_BENCH_WRITER_HPP
#define BENCHRIG_BENCH_TOOL_DISCOVERY_BENCH_WRITER_HPP

#include <string>

#include "discovery.hpp"

namespace benchrig::discovery {

// `command` is the command line, for the file's first comment.
std::string bench_text(const Discovered& found, const std::string& command);

// The probes' timings, one line each: "vxi11  1.02 s of 4 s  ...".
std::string run_report(const Discovered& found);

}  // namespace benchrig::discovery

#endif
