#include "protocols/program_message.hpp"

#include <cstddef>

namespace benchrig::ieee488 {

namespace {

// IEEE 488.2's white space: every control character and the space, but the
// new line, which ends a message.
bool white(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && c != '\n';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool unit_end(char c) { return c == ';' || c == '\n'; }

// The index after the string data that opens at `at` with its quote.
std::size_t past_string(std::string_view m, std::size_t at) {
    const char quote = m[at++];
    while (at < m.size()) {
        if (m[at] != quote) {
            ++at;
        } else if (at + 1 < m.size() && m[at + 1] == quote) {
            at += 2;  // a doubled quote stands for one inside the string
        } else {
            return at + 1;
        }
    }
    return at;
}

// The index after the definite block that opens at `at` ("#<d><length>"),
// or the message's end for an indefinite block (#0), which runs to it.
std::size_t past_block(std::string_view m, std::size_t at) {
    const std::size_t digits = static_cast<std::size_t>(m[at + 1] - '0');
    if (digits == 0) return m.size();
    std::size_t length = 0;
    std::size_t i = at + 2;
    for (; i < at + 2 + digits && i < m.size() && digit(m[i]); ++i)
        length = length * 10 + static_cast<std::size_t>(m[i] - '0');
    return i + length < m.size() ? i + length : m.size();
}

}  // namespace

bool holds_query(std::string_view m) {
    std::size_t at = 0;
    while (at < m.size()) {
        while (at < m.size() && white(m[at])) ++at;
        const std::size_t header = at;
        while (at < m.size() && !white(m[at]) && !unit_end(m[at])) ++at;
        if (at > header && m[at - 1] == '?') return true;
        while (at < m.size() && !unit_end(m[at])) {
            if (m[at] == '"' || m[at] == '\'') {
                at = past_string(m, at);
            } else if (m[at] == '#' && at + 1 < m.size() && digit(m[at + 1])) {
                at = past_block(m, at);
            } else {
                ++at;
            }
        }
        ++at;  // past the ';' or new line
    }
    return false;
}

}  // namespace benchrig::ieee488
