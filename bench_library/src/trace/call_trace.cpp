#include "trace/call_trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trace/trace_line.hpp"

namespace benchrig {

CallTrace::CallTrace(const std::string& destination) {
    if (destination == "stderr") {
        fd_ = STDERR_FILENO;
    } else {
        fd_ = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            open_failure_ = "benchrig: cannot open the trace " + destination + " (" +
                            std::strerror(errno) + "); calls are not traced\n";
            return;
        }
        owns_fd_ = true;
    }
    write_line(trace_header);
}

CallTrace::~CallTrace() {
    if (owns_fd_) ::close(fd_);
}

void CallTrace::write_line(std::string_view line) {
    if (fd_ < 0) return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    const std::lock_guard lock(mutex_);
    write_whole(text);
}

// A write may take part of a long line, or be interrupted; the rest
// follows before the lock is let go.
void CallTrace::write_whole(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace benchrig
