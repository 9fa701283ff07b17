// The library's debug output on stderr, shared by every family.
#ifndef BENCHRIG_DEBUG_OUTPUT_HPP
#define BENCHRIG_DEBUG_OUTPUT_HPP

#include <string_view>

namespace benchrig {

// Writes "<family>: <text>\n" to stderr with one write, so that lines of
// several threads never mix.
void debug_line(std::string_view family, std::string_view text);

}  // namespace benchrig

#endif
