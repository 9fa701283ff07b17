#include "backends/openocd/scan_hex.hpp"

namespace benchrig::openocd {

std::string hex_of(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    const std::size_t count = text.size();
    std::string hex = "0x";
    const std::size_t width = (count + 3) / 4;
    for (std::size_t d = width; d-- > 0;) {
        unsigned value = 0;
        for (std::size_t b = 4; b-- > 0;) {
            const std::size_t bit = d * 4 + b;
            value = value * 2 + (bit < count && text[count - 1 - bit] == '1' ? 1u : 0u);
        }
        hex += digits[value];
    }
    return hex;
}

std::optional<std::string> scan_text_of(std::string_view hex, std::size_t count) {
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ' || hex.back() == '\r'))
        hex.remove_suffix(1);
    if (hex.starts_with("0x")) hex.remove_prefix(2);
    if (hex.empty()) return std::nullopt;
    std::string text(count, '0');
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[hex.size() - 1 - i];
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        for (std::size_t b = 0; b < 4; ++b) {
            const std::size_t bit = i * 4 + b;
            if (bit < count && ((value >> b) & 1) != 0) text[count - 1 - bit] = '1';
        }
    }
    return text;
}

}  // namespace benchrig::openocd
