#include "bench/backend_fault.hpp"

#include <cstdio>
#include <string>

namespace benchrig {

void backend_fault_line(Family family, std::string_view backend, std::string_view cause) {
    std::string line = "benchrig: ";
    line.append(family_info(family).key).append(": ").append(backend).append(": ");
    line.append(cause).push_back('\n');
    // stderr is unbuffered: one fwrite is one write.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace benchrig
