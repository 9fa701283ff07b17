// Scan text (the library's bits, the first shifted in last) as OpenOCD's
// scan commands take and give it: hex whose bit 0 is the first bit in and
// out.
#ifndef BENCHRIG_OPENOCD_SCAN_HEX_HPP
#define BENCHRIG_OPENOCD_SCAN_HEX_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig::openocd {

// "0x" and the bits as hex, most significant digit first.
std::string hex_of(std::string_view text);

// OpenOCD's hex result as `count` characters of scan text; nothing for a
// text that is not hex.
std::optional<std::string> scan_text_of(std::string_view hex, std::size_t count);

}  // namespace benchrig::openocd

#endif
