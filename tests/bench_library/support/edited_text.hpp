// A test's text with one part of it replaced, for the cases that change a
// file in one place.
#ifndef BENCHRIG_TESTS_EDITED_TEXT_HPP
#define BENCHRIG_TESTS_EDITED_TEXT_HPP

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace benchrig {

// `text` with `from` (which must be in it) replaced by `to`.
inline std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

}  // namespace benchrig

#endif
