/*
 * Joins the line in memory, then hands it to stderr whole.
 */
#include "bench/debug_output.hpp"

#include <cstdio>
#include <string>

namespace benchrig {

void debug_line(std::string_view family, std::string_view text) {
    std::string line;
    // Three more for the colon, space and newline.
    line.reserve(family.size() + text.size() + 3);
    line.append(family).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace benchrig
