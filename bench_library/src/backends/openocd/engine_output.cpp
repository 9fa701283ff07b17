#include "backends/openocd/engine_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "backends/openocd/engine_arguments.hpp"
#include "os/lasting.hpp"

namespace benchrig::openocd {

namespace {

// The scratch logs of this process's engines, which go when it exits: the
// bench is never destroyed, so no destructor would remove them.
class ScratchLogs {
  public:
    void add(EngineOutput* output) {
        const std::lock_guard lock(mutex_);
        static const bool registered = [] { return std::atexit(end_all_at_exit) == 0; }();
        (void)registered;
        outputs_.emplace_back(::getpid(), output);
    }
    void remove(EngineOutput* output) {
        const std::lock_guard lock(mutex_);
        std::erase_if(outputs_, [&](const auto& entry) { return entry.second == output; });
    }
    void end_all() {
        const std::lock_guard lock(mutex_);
        // A child the script forked exits too, and the logs it inherited
        // are its parent's, still in use.
        const pid_t self = ::getpid();
        for (const auto& [owner, output] : outputs_) {
            if (owner == self) output->discard_log();
        }
    }

  private:
    static void end_all_at_exit();
    // A fork's child exits too, and must find it free.
    ForkSafeMutex mutex_;
    std::vector<std::pair<pid_t, EngineOutput*>> outputs_;
};

// Constant-initialised, so that no fork finds a first-use guard taken.
constinit Lasting<ScratchLogs> scratch_logs_storage;

ScratchLogs& scratch_logs() { return scratch_logs_storage.get(); }

void ScratchLogs::end_all_at_exit() { scratch_logs().end_all(); }

// Reads of the pipe the drain makes once it is told to stop, so that the
// engine's last lines reach the log without the drain waiting on a writer.
constexpr int last_reads = 16;

}  // namespace

EngineOutput::EngineOutput(std::string log_path, std::size_t bound_bytes, LogKind kind)
    : log_path_(std::move(log_path)), bound_(bound_bytes), kind_(kind) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    read_end_ = UniqueFd(ends[0]);
    write_end_ = UniqueFd(ends[1]);
    ::fcntl(read_end_.get(), F_SETFL, ::fcntl(read_end_.get(), F_GETFL) | O_NONBLOCK);
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        throw std::runtime_error(std::string("cannot make an event: ") + std::strerror(errno));
    open_log();
    if (kind_ == LogKind::scratch) scratch_logs().add(this);
}

EngineOutput::~EngineOutput() {
    // First, so that the exit's removal never reaches an object half gone.
    scratch_logs().remove(this);
    if (drain_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
        drain_->join();
    }
    discard_log();
}

void EngineOutput::start_draining() {
    // The thread takes no signal: a script's handlers run on its own threads.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        drain_ = std::make_unique<std::thread>([this] { drain_until_closed(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void EngineOutput::drain_until_closed() {
    std::array<pollfd, 2> fds{{{read_end_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    while (true) {
        const int polled = ::poll(fds.data(), fds.size(), -1);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) break;
        if (fds[1].revents != 0) {
            take_waiting(last_reads);
            return;
        }
        if (fds[0].revents != 0 && !take_waiting(1)) return;
    }
    const std::lock_guard lock(mutex_);
    closed_ = true;
}

bool EngineOutput::take_waiting(int reads) {
    std::array<char, 16384> buffer;
    for (int i = 0; i < reads; ++i) {
        const ssize_t got = ::read(read_end_.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        const std::lock_guard lock(mutex_);
        if (got <= 0) {
            closed_ = true;  // the engine has closed its end (it exited)
            return false;
        }
        keep(buffer.data(), static_cast<std::size_t>(got));
    }
    return true;
}

bool EngineOutput::drained_by(Clock::time_point by) const {
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_) return true;
        }
        if (Clock::now() >= by) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void EngineOutput::close_after_fork() noexcept {
    // The child has no other thread: the drain is the parent's, as are the
    // descriptors and the log, which the child must leave where they are.
    static_cast<void>(drain_.release());
    const std::lock_guard lock(mutex_);
    kind_ = LogKind::kept;
    discarded_ = true;
    read_end_.reset();
    write_end_.reset();
    wake_.reset();
    log_.reset();
}

void EngineOutput::open_log() {
    if (log_path_.empty()) return;
    // Never through a symbolic link: the default log lives in a shared
    // temporary directory.
    log_ = UniqueFd(
        ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log_) log_failure_ = "cannot open the log " + log_path_ + ": " + std::strerror(errno);
    written_ = 0;
}

std::string EngineOutput::log_state() const {
    if (log_path_.empty()) return "no log";
    const std::lock_guard lock(mutex_);
    return log_ ? "log " + log_path_ : log_failure_;
}

std::string EngineOutput::last_error() const {
    const std::lock_guard lock(mutex_);
    return last_error_;
}

std::string EngineOutput::connecting() const {
    const std::lock_guard lock(mutex_);
    return connecting_;
}

std::string EngineOutput::note(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    const auto found = notes_.find(name);
    return found == notes_.end() ? std::string() : found->second;
}

void EngineOutput::take_line(std::string_view line) {
    constexpr std::string_view note_mark = "benchrig-",
                               error = "Error: ", connecting = "Connecting to ";
    if (line.starts_with(note_mark)) {
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos) return;
        const std::string_view name = line.substr(note_mark.size(), colon - note_mark.size());
        if (name == tcl_port_note || name == refusal_note)
            notes_[std::string(name)] = line.substr(colon + 2);
        return;
    }
    // "Error: ...", or "FILE:LINE: Error: ..." for one a script raised.
    const auto at = line.find(error);
    if (at != std::string_view::npos) {
        const std::string_view place = at >= 2 ? line.substr(0, at - 2) : std::string_view();
        const bool placed =
            at >= 2 && line.substr(at - 2, 2) == ": " && place.find(' ') == std::string_view::npos;
        if (at == 0 || placed) {
            last_error_ =
                placed && !place.starts_with("embedded:") ? std::string(place) + ": " : "";
            last_error_ += line.substr(at + error.size());
        }
        return;
    }
    const auto connect = line.find(connecting);
    if (line.starts_with("Info ") && connect != std::string_view::npos)
        connecting_ = line.substr(connect + connecting.size());
}

void EngineOutput::keep_log() {
    const std::lock_guard lock(mutex_);
    kind_ = LogKind::kept;
}

void EngineOutput::discard_log() noexcept {
    const std::lock_guard lock(mutex_);
    discarded_ = true;
    log_.reset();
    if (kind_ != LogKind::scratch || log_path_.empty()) return;
    ::unlink(log_path_.c_str());
    ::unlink((log_path_ + ".1").c_str());
}

void EngineOutput::keep(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            if (line_.size() < 4096) line_ += data[i];
            continue;
        }
        take_line(line_);
        line_.clear();
    }
    if (!log_ || discarded_) return;
    if (written_ + size > bound_) {
        // Keeps the newest output: the full file becomes FILE.1.
        const std::string older = log_path_ + ".1";
        std::rename(log_path_.c_str(), older.c_str());
        open_log();
        if (!log_) return;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(log_.get(), data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
    written_ += size;
}

}  // namespace benchrig::openocd
