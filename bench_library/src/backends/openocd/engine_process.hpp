// OpenOCD as a child process of the library, never linked into it: started
// with fork and exec in a process group of its own, stdin from /dev/null,
// stdout and stderr into the engine's output pipe, and no other descriptor
// of this process. Ended (SIGTERM to its group, SIGKILL if it lingers) and
// reaped when the back end gives it up and when this process exits, so no
// OpenOCD outlives the script or is left a zombie. Ending it keeps to the
// deadline of the call that gives it up: the SIGTERM's grace fits before
// it, and an engine that has had its time (stopped, hung) is killed at once.
#ifndef BENCHRIG_BACKENDS_OPENOCD_ENGINE_PROCESS_HPP
#define BENCHRIG_BACKENDS_OPENOCD_ENGINE_PROCESS_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "backends/openocd/call_clock.hpp"

namespace benchrig::openocd {

// The program's path: `program` itself when it names a path, else the first
// executable of that name on PATH; nothing when there is none.
std::optional<std::string> find_program(const std::string& program);

class EngineProcess {
  public:
    // Starts `path` with `arguments` (argv[0] first), its stdout and stderr
    // on `output_fd`. Throws std::runtime_error with the reason when it
    // cannot.
    EngineProcess(const std::string& path, const std::vector<std::string>& arguments,
                  int output_fd);
    EngineProcess(EngineProcess&& other) noexcept;
    EngineProcess& operator=(EngineProcess&&) = delete;
    ~EngineProcess();

    pid_t pid() const { return pid_; }
    // Whether it still runs; once it has exited it is reaped, and
    // `exit_text()` says how it ended.
    bool running();
    const std::string& exit_text() const { return exit_text_; }
    // Ends it and reaps it: SIGTERM, and SIGKILL once its grace is over or
    // `by` has come, whichever is first; then a moment for the kill to take.
    // One the kernel does not let die in that moment is reaped later.
    void stop(Clock::time_point by);

  private:
    // Reaps it if it has ended by `by`.
    bool reaped_by(Clock::time_point by);
    // It ended (`done` from waitpid, with its status): it is forgotten.
    void ended(pid_t done, int status);

    pid_t pid_ = -1;
    std::string exit_text_;
};

}  // namespace benchrig::openocd

#endif
