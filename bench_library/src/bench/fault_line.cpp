#include "bench/fault_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace benchrig {

void fault_line(std::string_view text) {
    std::string line = "benchrig: ";
    line.append(text).push_back('\n');
    std::string_view rest = line;
    // stderr may be a pipe that takes the line in parts.
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace benchrig
