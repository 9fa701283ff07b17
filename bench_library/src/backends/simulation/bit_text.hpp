// Register contents as bit vectors and as scan text. Scan text is one
// character '0' or '1' per bit, most significant bit on the left, so its
// last character is bit 0; a bit vector holds bit 0 first.
#ifndef BENCHRIG_BACKENDS_SIMULATION_BIT_TEXT_HPP
#define BENCHRIG_BACKENDS_SIMULATION_BIT_TEXT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace benchrig::sim {

using Bits = std::vector<bool>;

// Every character of `text` is '0' or '1'.
bool is_bit_text(std::string_view text);

// `text` must be bit text.
Bits bits_from_text(std::string_view text);
std::string text_from_bits(const Bits& bits);

// The low `width` bits of `value`.
Bits bits_from_value(std::uint32_t value, std::size_t width);

}  // namespace benchrig::sim

#endif
