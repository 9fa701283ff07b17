#include "backends/openocd/engine_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace benchrig::openocd {

EngineOutput::EngineOutput(std::string log_path, std::size_t bound_bytes)
    : log_path_(std::move(log_path)), bound_(bound_bytes) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    read_end_ = UniqueFd(ends[0]);
    write_end_ = UniqueFd(ends[1]);
    ::fcntl(read_end_.get(), F_SETFL, ::fcntl(read_end_.get(), F_GETFL) | O_NONBLOCK);
    open_log();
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
    return log_ ? "log " + log_path_ : log_failure_;
}

void EngineOutput::drain() {
    std::array<char, 16384> buffer;
    while (read_end_) {
        const ssize_t got = ::read(read_end_.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // nothing more now, or the engine has closed it
        keep(buffer.data(), static_cast<std::size_t>(got));
        // A read that did not fill the buffer took all there was.
        if (static_cast<std::size_t>(got) < buffer.size()) return;
    }
}

void EngineOutput::keep(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            if (line_.size() < 4096) line_ += data[i];
            continue;
        }
        constexpr std::string_view error = "Error: ";
        if (line_.starts_with(error)) last_error_ = line_.substr(error.size());
        line_.clear();
    }
    if (!log_) return;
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
