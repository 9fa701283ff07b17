#include "backends/openocd/engine_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "os/fork_safe_mutex.hpp"
#include "os/lasting.hpp"

namespace benchrig::openocd {

namespace {

using namespace std::chrono_literals;

// How long an engine asked to end (SIGTERM) may take, when the call that
// ends it has that long, before it is killed.
constexpr auto stop_grace = 500ms;
// How long a killed engine may take to be reaped before it is left for later.
constexpr auto kill_wait = 50ms;

// The engines this process has running, so that its exit ends them: the
// bench is never destroyed, so no destructor would.
class RunningEngines {
  public:
    void add(pid_t pid) {
        const std::lock_guard lock(mutex_);
        // In a child the script forked, the engines listed are its
        // parent's: the child's exit must leave them alone.
        if (owner_ != ::getpid()) {
            pids_.clear();
            killed_.clear();
        }
        owner_ = ::getpid();
        pids_.push_back(pid);
        static const bool registered = [] { return std::atexit(end_all_at_exit) == 0; }();
        (void)registered;
    }
    void remove(pid_t pid) {
        const std::lock_guard lock(mutex_);
        std::erase(pids_, pid);
    }
    // A killed engine that was not reaped in time (the kernel holds it in
    // an uninterruptible wait): reaped at the next start, or at exit.
    void reap_later(pid_t pid) {
        const std::lock_guard lock(mutex_);
        std::erase(pids_, pid);
        killed_.push_back(pid);
    }
    void reap_killed() {
        const std::lock_guard lock(mutex_);
        std::erase_if(killed_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    }
    void end_all() {
        const std::lock_guard lock(mutex_);
        // A child the script forked exits too, and its engines are its
        // parent's, still in use.
        if (::getpid() != owner_) return;
        for (const pid_t pid : pids_) ::kill(-pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
        for (const pid_t pid : killed_) ::waitpid(pid, nullptr, 0);
        pids_.clear();
        killed_.clear();
    }

  private:
    static void end_all_at_exit();
    // A fork's child exits too, and must find it free (end_all).
    ForkSafeMutex mutex_;
    pid_t owner_ = -1;  // the process that started them
    std::vector<pid_t> pids_;
    std::vector<pid_t> killed_;
};

// Constant-initialised, so that no fork finds a first-use guard taken.
constinit Lasting<RunningEngines> running_engines_storage;

RunningEngines& running_engines() { return running_engines_storage.get(); }

void RunningEngines::end_all_at_exit() { running_engines().end_all(); }

std::string ending(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was killed by ") + strsignal(WTERMSIG(status));
    return "ended";
}

bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// What the child of the fork is given to become the engine, all of it
// made before the fork.
struct ChildPlan {
    const char* program;
    char* const* argv;
    int null_fd;    // its stdin
    int out_fd;     // its stdout and stderr
    int report_fd;  // where a failed exec's errno goes; closed by a good one
    pid_t parent;
};

// In the child of the fork, in a process that may have had other threads:
// only async-signal-safe calls. Never returns.
[[noreturn]] void become_engine(const ChildPlan& plan) noexcept {
    ::setpgid(0, 0);
    // A script ended by a signal runs no exit handler: the kernel ends the
    // engine then. (It does so when the thread that started it ends, too;
    // the back end starts it again at the next call.)
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != plan.parent) ::_exit(127);
    // Signals the script ignores or blocks are the engine's to take.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) ::signal(signal, SIG_DFL);
    ::dup2(plan.null_fd, STDIN_FILENO);
    ::dup2(plan.out_fd, STDOUT_FILENO);
    ::dup2(plan.out_fd, STDERR_FILENO);
    // No other descriptor of the script's reaches the engine, whether or
    // not it was opened close-on-exec.
    const int keep = plan.report_fd;
    if (keep > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(keep - 1), 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0U, 0U);
    ::execv(plan.program, plan.argv);
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(keep, &error, sizeof error);
    ::_exit(127);
}

// After the fork, in the parent: the errno of the child's exec that
// failed, read from `report_fd` (which it closes); nothing once the exec
// worked, which closed the child's end.
std::optional<int> exec_error(int report_fd) {
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_fd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report_fd);
    if (got == static_cast<ssize_t>(sizeof error)) return error;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos)
        return executable(program) ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir.assign(1, '.');  // not = ".": a GCC 12 -Wrestrict false positive
        const std::string candidate = dir + "/" + program;
        if (executable(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

EngineProcess::EngineProcess(const std::string& path, const std::vector<std::string>& arguments,
                             int output_fd) {
    // Everything the child needs is made before the fork: after it, in a
    // process that may have other threads, only async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Every descriptor the child keeps is above stderr before the fork, so
    // that placing stdin, stdout and stderr overwrites none of them.
    const auto above_stderr = [](int fd) {
        if (fd < 0) return -1;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        return moved;
    };
    const int null_fd = above_stderr(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int out_fd = above_stderr(::fcntl(output_fd, F_DUPFD_CLOEXEC, 3));
    // The child reports a failed exec through this pipe; a successful one
    // closes it, being close-on-exec.
    int report[2] = {-1, -1};
    const bool piped = ::pipe2(report, O_CLOEXEC) == 0;
    if (piped) report[1] = above_stderr(report[1]);
    const auto close_all = [&] {
        for (const int fd : {null_fd, out_fd, report[0], report[1]}) {
            if (fd >= 0) ::close(fd);
        }
    };
    if (null_fd < 0 || out_fd < 0 || !piped || report[1] < 0) {
        const int error = errno;
        close_all();
        throw std::runtime_error(std::string("cannot prepare its descriptors: ") +
                                 std::strerror(error));
    }
    const char* program = path.c_str();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        close_all();
        throw std::runtime_error(std::string("cannot fork: ") + std::strerror(error));
    }
    if (pid == 0)
        become_engine({.program = program,
                       .argv = argv.data(),
                       .null_fd = null_fd,
                       .out_fd = out_fd,
                       .report_fd = report[1],
                       .parent = parent});
    ::close(null_fd);
    ::close(out_fd);
    ::close(report[1]);
    // Set from this side too, so that the group exists before any kill.
    ::setpgid(pid, pid);
    pid_ = pid;
    running_engines().reap_killed();
    running_engines().add(pid_);
    if (const std::optional<int> error = exec_error(report[0])) {
        ::waitpid(pid_, nullptr, 0);
        running_engines().remove(pid_);
        pid_ = -1;
        throw std::runtime_error("cannot run " + path + ": " + std::strerror(*error));
    }
}

EngineProcess::EngineProcess(EngineProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_text_(std::move(other.exit_text_)) {}

EngineProcess::~EngineProcess() { stop(Clock::now() + stop_grace); }

bool EngineProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    ended(done, status);
    return false;
}

void EngineProcess::ended(pid_t done, int status) {
    // ECHILD: something else reaped it (a script that ignores SIGCHLD).
    exit_text_ = done == pid_ ? ending(status) : "ended";
    running_engines().remove(pid_);
    pid_ = -1;
}

bool EngineProcess::reaped_by(Clock::time_point by) {
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done != 0) {
            ended(done, status);
            return true;
        }
        if (Clock::now() >= by) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EngineProcess::stop(Clock::time_point by) {
    if (!running()) return;
    ::kill(-pid_, SIGTERM);
    if (reaped_by(std::min(by, Clock::now() + stop_grace))) return;
    ::kill(-pid_, SIGKILL);
    // A killed process, even a stopped one, is gone in far less than this.
    if (reaped_by(Clock::now() + kill_wait)) return;
    running_engines().reap_later(pid_);
    exit_text_ = "was killed";
    pid_ = -1;
}

}  // namespace benchrig::openocd
