// A whole number written in decimal, as benchrig-serve's command line and
// the Prologix gateway's commands take one.
#ifndef BENCHRIG_SERVE_WHOLE_NUMBER_HPP
#define BENCHRIG_SERVE_WHOLE_NUMBER_HPP

#include <charconv>
#include <optional>
#include <string_view>

namespace benchrig::serve {

// The number `text` is, all of it, within `low` to `high`; nothing else.
inline std::optional<int> whole_number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace benchrig::serve

#endif
