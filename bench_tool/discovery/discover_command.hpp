// The command line of benchrig-bench --discover, its usage, and its run.
#ifndef BENCHRIG_BENCH_TOOL_DISCOVERY_DISCOVER_COMMAND_HPP
#define BENCHRIG_BENCH_TOOL_DISCOVERY_DISCOVER_COMMAND_HPP

#include <string>

namespace benchrig::discovery {

// The options' lines of --help: "  --write FILE\n      text\n", ...
std::string discover_usage();

// benchrig-bench --discover [OPTION...]: argv[1] is --discover. Exit status
// 0 once the bench file is written (whatever was found), 1 when it cannot
// be, 2 for a wrong command line (after saying why).
int discover_command(int argc, char** argv);

}  // namespace benchrig::discovery

#endif
