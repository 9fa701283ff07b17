// Bytes made readable on one line of output.
#ifndef BENCHRIG_TEXT_ESCAPED_TEXT_HPP
#define BENCHRIG_TEXT_ESCAPED_TEXT_HPP

#include <string>
#include <string_view>

namespace benchrig {

enum class Escapes {
    // For bytes shown between quotes (debug lines, the trace): quote and
    // backslash get a backslash, and every byte outside printable ASCII is
    // written out, so the text reads back exactly.
    quoted,
    // For text shown on its own (a key or a message of a diagnostic): only
    // control bytes are written out, so the text stays on one line and the
    // terminal as it was; UTF-8 is kept.
    line,
};

// \n, \r and \t keep their C names and any other byte written out becomes
// \xhh, so a NUL or a terminator inside a message shows where it is.
std::string escaped(std::string_view bytes, Escapes escapes = Escapes::quoted);

}  // namespace benchrig

#endif
