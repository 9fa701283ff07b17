// What OpenOCD writes on its stdout and stderr: every command's result and
// its log. It comes through a pipe that a thread of this object drains for
// as long as OpenOCD runs, whether or not a call of the library is waiting
// on it (a script that pauses, a second Tcl client, a config that polls
// and logs), so OpenOCD never stops on a full pipe. It goes into a log file
// that never grows past a bound (the file is moved to FILE.1 when it
// reaches it, so the newest lines are kept), and the last error line is
// remembered to say why OpenOCD failed.
//
// A scratch log (the default one, in the temporary directory) goes when
// its run ends cleanly: with this object, and when the process exits
// through its exit handlers, unless keep_log() was called because a fault
// line named it. Any other log is the bench file's, and stays.
#ifndef BENCHRIG_BACKENDS_OPENOCD_ENGINE_OUTPUT_HPP
#define BENCHRIG_BACKENDS_OPENOCD_ENGINE_OUTPUT_HPP

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "backends/openocd/call_clock.hpp"
#include "os/fork_safe_mutex.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::openocd {

enum class LogKind { scratch, kept };

class EngineOutput {
  public:
    // Opens the pipe and the log file (truncated); a log that cannot be
    // opened drops the output and says so in `log_state()`. Throws
    // std::runtime_error when no pipe can be made.
    EngineOutput(std::string log_path, std::size_t bound_bytes, LogKind kind);
    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;
    // Stops the drain, and removes a scratch log that is not kept.
    ~EngineOutput();

    // The end the engine writes to; closed in this process once it runs.
    int write_end() const { return write_end_.get(); }
    void close_write_end() { write_end_.reset(); }

    // Starts the thread that drains the pipe into the log until the engine
    // closes its end. Its signals are blocked: they are the script's. Throws
    // std::system_error when no thread can be made.
    void start_draining();
    // Waits until the engine has closed its end and all it wrote is in, or
    // until `by`; whether it is.
    bool drained_by(Clock::time_point by) const;

    // In a child forked from the process that made it: closes the child's
    // copies of the pipe, the log and the thread's wake-up, which are the
    // parent's engine's, and forgets the thread, which the child has not.
    void close_after_fork() noexcept;

    const std::string& log_path() const { return log_path_; }
    // "log /tmp/x.log" or why there is none.
    std::string log_state() const;
    // The engine's last error line, without its "Error: ": with the file
    // and line it names, unless that is OpenOCD's own script.
    std::string last_error() const;
    // Where the engine said last it was connecting to ("127.0.0.1:5555"
    // from "Connecting to 127.0.0.1:5555"), or empty.
    std::string connecting() const;
    // The text of the last line "benchrig-NAME: TEXT" the library's own Tcl
    // printed (engine_arguments.hpp names them), or empty.
    std::string note(std::string_view name) const;
    // A fault line names the log: it stays when the run ends.
    void keep_log();

    // Closes the log, removing it if it is scratch and not kept, and takes
    // no more output into it: with this object, and at this process's exit.
    void discard_log() noexcept;

  private:
    void drain_until_closed();
    // Reads what the pipe holds, in at most `reads` reads, into the log;
    // false once the engine has closed its end.
    bool take_waiting(int reads);
    void keep(const char* data, std::size_t size);
    // Notes what a whole line says that the back end asks about.
    void take_line(std::string_view line);
    void open_log();

    const std::string log_path_;
    const std::size_t bound_;
    UniqueFd read_end_, write_end_, wake_;
    std::unique_ptr<std::thread> drain_;  // released, never joined, in a forked child
    mutable ForkSafeMutex mutex_;         // guards what follows, which the drain uses
    LogKind kind_;
    UniqueFd log_;
    std::string log_failure_;
    std::size_t written_ = 0;
    std::string line_;  // the line being read, for what follows
    std::string last_error_;
    std::string connecting_;
    std::map<std::string, std::string, std::less<>> notes_;
    bool closed_ = false;     // the engine closed its end and all is in
    bool discarded_ = false;  // the process is exiting: the log is gone
};

}  // namespace benchrig::openocd

#endif
