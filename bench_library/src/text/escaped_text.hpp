// Bytes made readable for one line of debug output.
#ifndef BENCHRIG_ESCAPED_TEXT_HPP
#define BENCHRIG_ESCAPED_TEXT_HPP

#include <string>
#include <string_view>

namespace benchrig {

// Printable ASCII stays as it is; quote and backslash get a backslash;
// \n, \r and \t keep their C names and any other byte becomes \xHH, so a
// NUL or a terminator inside a message shows where it is.
std::string escaped(std::string_view bytes);

}  // namespace benchrig

#endif
