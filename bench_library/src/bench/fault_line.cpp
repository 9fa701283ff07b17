#include "bench/fault_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace benchrig {

void fault_line(Family family, std::string_view backend, std::string_view cause) {
    std::string line = "benchrig: ";
    line.append(family_info(family).key).append(": ").append(backend).append(": ");
    line.append(cause).push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace benchrig
