#include "bench/debug_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace benchrig {

void debug_line(std::string_view family, std::string_view text) {
    std::string line;
    line.reserve(family.size() + text.size() + 3);
    line.append(family).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void tell_user(std::string_view message) noexcept {
    while (!message.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        message.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace benchrig
