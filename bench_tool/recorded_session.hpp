// A session recorded from instruments, read for benchrig-bench --check: the
// library's own call trace (docs/trace-format.md) or a recorded log of
// Lab::Measurement's logging connection (a YAML stream of documents, each a
// step: its id, method Clear, Write, Query or Read, command and retval).
#ifndef BENCHRIG_BENCH_TOOL_RECORDED_SESSION_HPP
#define BENCHRIG_BENCH_TOOL_RECORDED_SESSION_HPP

#include <optional>
#include <string>
#include <vector>

namespace benchrig {

struct SessionStep {
    enum class Kind { clear, write, read, query };
    Kind kind = Kind::write;
    // The GPIB address a trace names; a recorded log names none, and means
    // the one instrument it was recorded from.
    std::optional<int> address{};
    std::string command{};  // write and query
    // Read and query: the reply without its line end, or none when the
    // instrument gave none (the read timed out).
    std::optional<std::string> reply{};
    std::string where{};  // "line 12" of a trace, "id 7" of a log
};

struct RecordedSession {
    std::vector<SessionStep> steps{};
    std::string error{};  // why the file could not be read; empty when it was
};

// A file starting with the trace's header line is read as a trace, any
// other as a recorded YAML log. A log's documents of any other method (a
// connection's own checks, is_blocked) move nothing on the bus and are
// skipped, as are a trace's calls of other families and transfers that
// failed before reaching an instrument.
RecordedSession read_session(const std::string& path);

}  // namespace benchrig

#endif
