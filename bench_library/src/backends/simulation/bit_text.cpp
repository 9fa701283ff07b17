#include "backends/simulation/bit_text.hpp"

namespace benchrig::sim {

bool is_bit_text(std::string_view text) {
    return text.find_first_not_of("01") == std::string_view::npos;
}

Bits bits_from_text(std::string_view text) {
    Bits bits(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bits[i] = text[text.size() - 1 - i] == '1';
    return bits;
}

std::string text_from_bits(const Bits& bits) {
    std::string text(bits.size(), '0');
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) text[bits.size() - 1 - i] = '1';
    }
    return text;
}

Bits bits_from_value(std::uint32_t value, std::size_t width) {
    Bits bits(width);
    for (std::size_t i = 0; i < width && i < 32; ++i) bits[i] = ((value >> i) & 1u) != 0;
    return bits;
}

}  // namespace benchrig::sim
