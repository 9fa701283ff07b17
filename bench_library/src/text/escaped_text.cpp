#include "text/escaped_text.hpp"

namespace benchrig {

std::string escaped(std::string_view bytes, Escapes escapes) {
    static constexpr char hex[] = "0123456789abcdef";
    const bool quoted = escapes == Escapes::quoted;
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
            case '\\':
                if (quoted) text += '\\';
                text += c;
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if ((byte >= 0x20 && byte < 0x7f) || (!quoted && byte >= 0x80)) {
                    text += c;
                } else {
                    text += "\\x";
                    text += hex[byte >> 4];
                    text += hex[byte & 0x0f];
                }
        }
    }
    return text;
}

}  // namespace benchrig
