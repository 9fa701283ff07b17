// Scan text, the library's '0'/'1' characters with bit 0 last, as OpenOCD's
// Tcl commands take and give it: hexadecimal numbers.
#ifndef BENCHRIG_BACKENDS_OPENOCD_SCAN_HEX_HPP
#define BENCHRIG_BACKENDS_OPENOCD_SCAN_HEX_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig::openocd {

// Scan text (bit 0 last) as OpenOCD's hex, most significant digit first.
std::string hex_of(std::string_view text);

// OpenOCD's hex result (bit 0 the first bit out of TDO) as `count`
// characters of scan text; nothing for a text that is not hex.
std::optional<std::string> scan_text_of(std::string_view hex, std::size_t count);

}  // namespace benchrig::openocd

#endif
