#include "bsdl/bsdl_tokens.hpp"

#include <cctype>

#include "text/escaped_text.hpp"

namespace benchrig::bsdl {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

}  // namespace

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool Token::is_word(std::string_view word) const {
    return kind == TokenKind::word && upper(text) == word;
}

TokenStream::TokenStream(std::string_view text) : text_(text) { next_ = scan(); }

Token TokenStream::take() {
    Token token = std::move(next_);
    next_ = token.kind == TokenKind::end ? Token{TokenKind::end, "", line_} : scan();
    return token;
}

Token TokenStream::scan_number() {
    const std::string_view text = text_;
    std::size_t& at = at_;
    const std::size_t start = at;
    const auto fail = [&](std::string message) -> Token {
        throw TokenFault{line_, std::move(message)};
    };
    while (at < text.size() && is_digit(text[at])) ++at;
    TokenKind kind = TokenKind::integer;
    if (at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1])) {
        kind = TokenKind::real;
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            std::size_t exponent = at + 1;
            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                ++exponent;
            if (exponent >= text.size() || !is_digit(text[exponent]))
                return fail("a real number's exponent has digits");
            at = exponent;
            while (at < text.size() && is_digit(text[at])) ++at;
        }
    }
    if (at < text.size() && is_word_char(text[at]))
        return fail("a number runs into a word: \"" +
                    escaped(text.substr(start, at + 1 - start), Escapes::line) + "\"");
    return {kind, std::string(text.substr(start, at - start)), line_};
}

Token TokenStream::scan() {
    const std::string_view text = text_;
    std::size_t& at = at_;
    int& line = line_;
    const auto fail = [&](std::string message) -> Token {
        throw TokenFault{line, std::move(message)};
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            ++at;
            continue;
        }
        // Blanks, tabs, carriage returns and form feeds separate tokens.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
            continue;
        }
        if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
            while (at < text.size() && text[at] != '\n') ++at;
            continue;
        }
        const std::size_t start = at;
        if (is_letter(c)) {
            while (at < text.size() && is_word_char(text[at])) ++at;
            return {TokenKind::word, std::string(text.substr(start, at - start)), line};
        }
        if (is_digit(c)) return scan_number();
        if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"' && text[at] != '\n') ++at;
            if (at >= text.size() || text[at] != '"')
                return fail("a string ends on the line it starts on");
            ++at;
            return {TokenKind::string, std::string(text.substr(start + 1, at - start - 2)), line};
        }
        if (c == ':' && at + 1 < text.size() && text[at + 1] == '=') {
            at += 2;
            return {TokenKind::symbol, ":=", line};
        }
        if (std::string_view("(),;:&.*'[]").find(c) != std::string_view::npos) {
            ++at;
            return {TokenKind::symbol, std::string(1, c), line};
        }
        return fail("unexpected character '" + escaped(text.substr(at, 1)) + "'");
    }
    return {TokenKind::end, "", line};
}

}  // namespace benchrig::bsdl
