// Where the call trace goes: a file that this process alone writes, or
// stderr.
//
// A trace file belongs to one process at a time, which holds an exclusive
// flock on it for as long as it runs. A process that finds the file it is
// told to trace into held by another (a script run by a traced script, which
// inherits BENCHRIG_TRACE, or a child forked from one) neither truncates nor
// writes it: it traces into a file of its own, the path with ".<its pid>"
// added, and leaves one comment line in the other's file that says so, so
// that both are whole traces that replay.
#ifndef BENCHRIG_TRACE_CALL_TRACE_HPP
#define BENCHRIG_TRACE_CALL_TRACE_HPP

#include <string>
#include <string_view>

#include "os/fork_safe_mutex.hpp"

namespace benchrig {

// Marks what a child forked from the process that made it takes over.
struct ForkedChild {};
inline constexpr ForkedChild forked_child{};

class CallTrace {
  public:
    // Opens `destination` ("stderr", or a file path) and writes the trace
    // header there. When it cannot be opened, or its header cannot be
    // written, the trace writes nothing and notice() says why.
    explicit CallTrace(const std::string& destination);
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    // In a child forked from the process that opened `parent`: the same
    // destination, taken anew as this process's own (a file of its own; on
    // stderr the lines go on in the same stream). The child's copy of the
    // parent's descriptor is closed; `parent` writes nothing more.
    CallTrace(CallTrace& parent, ForkedChild);

    bool is_open() const { return fd_ >= 0; }
    // What to tell the user once, when the trace starts: why it writes
    // nothing, or nothing.
    const std::string& notice() const { return notice_; }
    // The file the lines go to, or "stderr".
    const std::string& path() const { return path_; }

    // Writes `line` and a line end with one write under the trace's lock,
    // so that lines of concurrent calls never mix. When a write fails (a
    // full disk), the trace says so once on stderr and writes nothing more.
    void write_line(std::string_view line);

  private:
    // Takes the file at `path`, or the file of this process beside it when
    // another holds `path`, and leaves a note in `path` about that if
    // `leave_note`.
    void open_file(const std::string& path, bool leave_note);
    bool write_whole(std::string_view text);

    int fd_ = -1;
    bool owns_fd_ = false;
    bool failed_ = false;      // a write failed: nothing more is written
    std::string destination_;  // as the environment names it
    std::string path_;
    std::string notice_;
    ForkSafeMutex mutex_;
};

}  // namespace benchrig

#endif
