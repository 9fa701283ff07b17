#include "text/hex_text.hpp"

#include <cstdio>

namespace benchrig {

std::string hex_text(unsigned int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace benchrig
