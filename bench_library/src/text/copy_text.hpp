// Text handed back in a caller's fixed-size buffer.
#ifndef BENCHRIG_TEXT_COPY_TEXT_HPP
#define BENCHRIG_TEXT_COPY_TEXT_HPP

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace benchrig {

// Copies as much of `text` as fits with its NUL into `out` (not empty) and
// returns how many bytes of it were copied.
inline std::size_t copy_text(std::string_view text, std::span<char> out) {
    const std::size_t count = std::min(text.size(), out.size() - 1);
    // An empty view may have no data at all, which memcpy must not be given.
    if (count > 0) std::memcpy(out.data(), text.data(), count);
    out[count] = '\0';
    return count;
}

}  // namespace benchrig

#endif
