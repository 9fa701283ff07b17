// What OpenOCD writes on its stdout and stderr: every command's result and
// its log. It comes through a pipe that the back end drains whenever it
// waits on OpenOCD, into a log file that never grows past a bound (the
// file is moved to FILE.1 when it reaches it, so the newest lines are
// kept), and the last error line is remembered to say why OpenOCD failed.
#ifndef BENCHRIG_OPENOCD_ENGINE_OUTPUT_HPP
#define BENCHRIG_OPENOCD_ENGINE_OUTPUT_HPP

#include <cstddef>
#include <string>

#include "os/unique_fd.hpp"

namespace benchrig::openocd {

class EngineOutput {
  public:
    // Opens the pipe and the log file (truncated); a log that cannot be
    // opened drops the output and says so in `log_state()`. Throws
    // std::runtime_error when no pipe can be made.
    EngineOutput(std::string log_path, std::size_t bound_bytes);

    // The end the engine writes to; closed in this process once it runs.
    int write_end() const { return write_end_.get(); }
    void close_write_end() { write_end_.reset(); }
    // The end to wait on: readable when there is output to drain.
    int read_end() const { return read_end_.get(); }

    // Moves whatever output is waiting into the log, without blocking.
    void drain();

    const std::string& log_path() const { return log_path_; }
    // "log /tmp/x.log" or why there is none.
    std::string log_state() const;
    // The last line of the engine's that began "Error:", without it.
    const std::string& last_error() const { return last_error_; }

  private:
    void keep(const char* data, std::size_t size);
    void open_log();

    std::string log_path_;
    std::size_t bound_;
    UniqueFd read_end_, write_end_, log_;
    std::string log_failure_;
    std::size_t written_ = 0;
    std::string line_;  // the line being read, for last_error_
    std::string last_error_;
};

}  // namespace benchrig::openocd

#endif
