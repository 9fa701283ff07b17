// Text made at compile time from pieces, for the constants that name the
// rows of a table (a setting's meaning listing its values), so that the
// list is written once, in the table.
#ifndef BENCHRIG_TEXT_CONSTANT_TEXT_HPP
#define BENCHRIG_TEXT_CONSTANT_TEXT_HPP

#include <array>
#include <cstddef>
#include <string_view>

namespace benchrig {

template <std::size_t size>
struct ConstantText {
    std::array<char, size> chars{};
    constexpr std::string_view view() const { return {chars.data(), chars.size()}; }
};

// The pieces `Pieces` (a lambda without captures) gives its argument, one
// call each, joined: constant_text([](auto put) { put("a"); put("b"); }).
template <typename Pieces>
constexpr auto constant_text(Pieces) {
    constexpr std::size_t size = [] {
        std::size_t count = 0;
        Pieces{}([&](std::string_view piece) { count += piece.size(); });
        return count;
    }();
    ConstantText<size> text;
    std::size_t at = 0;
    Pieces{}([&](std::string_view piece) {
        for (const char c : piece) text.chars[at++] = c;
    });
    return text;
}

// The separator before item `index` of `count` in a list read out:
// "a, b or c".
constexpr std::string_view list_separator(std::size_t index, std::size_t count) {
    return index == 0 ? "" : index + 1 == count ? " or " : ", ";
}

}  // namespace benchrig

#endif
