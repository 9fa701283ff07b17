#include "bsdl/bsdl_string.hpp"

#include <charconv>

#include "bsdl/bsdl_tokens.hpp"
#include "text/escaped_text.hpp"

namespace benchrig::bsdl {

namespace {

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

StringScanner::StringScanner(const Value& value) {
    // A word may run across the `&` between two pieces, so the pieces are
    // joined first; each character keeps the line of its piece.
    std::string text;
    std::vector<int> lines;
    for (const StringPiece& piece : value.pieces) {
        text += piece.text;
        lines.insert(lines.end(), piece.text.size(), piece.line);
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (is_blank(c)) {
            ++at;
            continue;
        }
        const int line = lines[at];
        if (is_word_char(c)) {
            const std::size_t start = at;
            while (at < text.size() && is_word_char(text[at])) ++at;
            items_.push_back({true, text.substr(start, at - start), line});
            continue;
        }
        if (std::string_view("(),:*[]").find(c) == std::string_view::npos)
            throw StringFault{line, "unexpected character '" + escaped(text.substr(at, 1)) + "'"};
        items_.push_back({false, std::string(1, c), line});
        ++at;
    }
    items_.push_back({false, "", value.pieces.empty() ? value.line : value.pieces.back().line});
}

StringScanner::Item StringScanner::take() {
    Item item = items_[at_];
    if (!item.end()) ++at_;
    return item;
}

void StringScanner::fail(std::string message) const { throw StringFault{peek().line, std::move(message)}; }

namespace {

std::string shown(const StringScanner::Item& item) {
    if (item.end()) return "the end of the string";
    return "'" + item.text + "'";
}

}  // namespace

void StringScanner::expect(char symbol, std::string_view what) {
    if (!peek().is(symbol)) fail("expected " + std::string(what) + ", found " + shown(peek()));
    take();
}

std::string StringScanner::word(std::string_view what, bool capitals) {
    if (!peek().word) fail("expected " + std::string(what) + ", found " + shown(peek()));
    const std::string text = take().text;
    return capitals ? upper(text) : text;
}

std::size_t StringScanner::number(std::string_view what) {
    const Item& item = peek();
    std::size_t value = 0;
    const auto [end, error] =
        std::from_chars(item.text.data(), item.text.data() + item.text.size(), value);
    if (!item.word || error != std::errc() || end != item.text.data() + item.text.size())
        fail("expected " + std::string(what) + ", found " + shown(item));
    take();
    return value;
}

bool StringScanner::skip(char symbol) {
    if (!peek().is(symbol)) return false;
    take();
    return true;
}

std::string joined_without_blanks(const Value& value) {
    std::string text;
    for (const StringPiece& piece : value.pieces) {
        for (const char c : piece.text) {
            if (!is_blank(c)) text += c;
        }
    }
    return text;
}

}  // namespace benchrig::bsdl
