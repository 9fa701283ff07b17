// The library's output on stderr, shared by every family: debug lines and
// the messages that tell the user once what went wrong.
#ifndef BENCHRIG_BENCH_DEBUG_OUTPUT_HPP
#define BENCHRIG_BENCH_DEBUG_OUTPUT_HPP

#include <string_view>

namespace benchrig {

// Writes "<family>: <text>\n" to stderr with one write, so that lines of
// several threads never mix.
void debug_line(std::string_view family, std::string_view text);

// Writes `message`, whole lines with their line ends, to stderr with
// write(2), in one piece unless stderr takes it in parts; an empty message
// writes nothing. It allocates nothing, so it can say that memory ran out.
void tell_user(std::string_view message) noexcept;

}  // namespace benchrig

#endif
