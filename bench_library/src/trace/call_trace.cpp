#include "trace/call_trace.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "bench/debug_output.hpp"
#include "trace/trace_line.hpp"

namespace benchrig {

namespace {

std::string reason(int error) { return std::strerror(error); }

int open_for_appending(const std::string& path) {
    // Appending, so that a line another process adds to the file (the note
    // of a process tracing elsewhere) never lands on one of ours.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// Whether another process holds the file at `fd` as its trace. A file
// system without flock has nobody hold it.
bool held_by_another(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

}  // namespace

CallTrace::CallTrace(const std::string& destination) : destination_(destination) {
    if (destination == "stderr") {
        fd_ = STDERR_FILENO;
        path_ = destination;
        failed_ = !write_whole(std::string(trace_header) + "\n");
        return;
    }
    open_file(destination, true);
}

CallTrace::CallTrace(CallTrace& parent, ForkedChild) : destination_(parent.destination_) {
    bool parent_mid_line = false;
    {
        const std::lock_guard lock(parent.mutex_);
        parent_mid_line = parent.mutex_.take_fork_news().interrupted;
    }
    if (parent.owns_fd_) {
        // The child's copy of the parent's descriptor; the parent's stays open.
        ::close(parent.fd_);
        parent.fd_ = -1;
        parent.owns_fd_ = false;
    }
    if (destination_ == "stderr") {
        // The parent's stream, or whatever the child made of its stderr:
        // the lines go on there, after the parent's header.
        fd_ = STDERR_FILENO;
        path_ = destination_;
        return;
    }
    // A note in the middle of a line a thread of the parent was writing
    // would cut it in two.
    open_file(destination_, !parent_mid_line);
}

CallTrace::~CallTrace() {
    if (owns_fd_) ::close(fd_);
}

void CallTrace::open_file(const std::string& path, bool leave_note) {
    int fd = open_for_appending(path);
    if (fd < 0) {
        notice_ = "benchrig: cannot open the trace " + path + " (" + reason(errno) +
                  "); calls are not traced\n";
        return;
    }
    path_ = path;
    if (held_by_another(fd)) {
        path_ = path + "." + std::to_string(::getpid());
        if (leave_note) {
            const std::string note =
                "# process " + std::to_string(::getpid()) + " traces into " + path_ + "\n";
            // One write, appended: it lands between two lines of the other's.
            [[maybe_unused]] const ssize_t written = ::write(fd, note.data(), note.size());
        }
        ::close(fd);
        fd = open_for_appending(path_);
        if (fd < 0) {
            notice_ = "benchrig: cannot open the trace " + path_ + " (" + reason(errno) +
                      "); calls are not traced\n";
            return;
        }
        if (held_by_another(fd)) {
            ::close(fd);
            notice_ = "benchrig: the trace " + path_ +
                      " is written by another process; calls are not traced\n";
            return;
        }
    }
    // The file is this process's now: a trace holds one process's calls,
    // never those of an earlier run.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
        notice_ = "benchrig: cannot empty the trace " + path_ + " (" + reason(errno) +
                  "); calls are not traced\n";
        ::close(fd);
        return;
    }
    fd_ = fd;
    owns_fd_ = true;
    if (!write_whole(std::string(trace_header) + "\n")) {
        failed_ = true;
        notice_ = "benchrig: cannot write the trace " + path_ + " (" + reason(errno) +
                  "); calls are not traced\n";
    }
}

void CallTrace::write_line(std::string_view line) {
    if (fd_ < 0) return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    const std::lock_guard lock(mutex_);
    if (failed_) return;
    if (write_whole(text)) return;
    // Said once: every later line would fail the same way, and a trace with
    // lines missing in the middle would replay wrongly.
    failed_ = true;
    const int error = errno;
    tell_user("benchrig: cannot write the trace " + path_ + " (" + reason(error) +
              "); later calls are not traced\n");
}

// A write may take part of a long line, or be interrupted; the rest follows
// before the lock is let go. A descriptor that would block (a non-blocking
// pipe) is waited for, as a blocking one waits in write.
bool CallTrace::write_whole(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = fd_, .events = POLLOUT, .revents = 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (written == 0) errno = EIO;
        return false;
    }
    return true;
}

}  // namespace benchrig
