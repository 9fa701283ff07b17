#include "bsdl/bsdl_string.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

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
    // joined; each character keeps the line of its piece.
    for (const StringPiece& piece : value.pieces) {
        pieces_.emplace_back(text_.size(), piece.line);
        text_ += piece.text;
    }
    end_line_ = value.pieces.empty() ? value.line : value.pieces.back().line;
    next_ = scan();
}

int StringScanner::line_at(std::size_t offset) const {
    const auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                         [](std::size_t at, const auto& piece) { return at < piece.first; });
    return after == pieces_.begin() ? end_line_ : std::prev(after)->second;
}

StringScanner::Item StringScanner::scan() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    if (at_ >= text_.size()) return {false, "", end_line_};
    const int line = line_at(at_);
    const char c = text_[at_];
    if (is_word_char(c)) {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word_char(text_[at_])) ++at_;
        return {true, text_.substr(start, at_ - start), line};
    }
    if (std::string_view("(),:*[]").find(c) == std::string_view::npos)
        throw StringFault{line, "unexpected character '" + escaped(text_.substr(at_, 1)) + "'"};
    ++at_;
    return {false, std::string(1, c), line};
}

StringScanner::Item StringScanner::take() {
    Item item = std::move(next_);
    next_ = item.end() ? Item{false, "", end_line_} : scan();
    return item;
}

void StringScanner::fail(std::string message) const {
    throw StringFault{peek().line, std::move(message)};
}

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
