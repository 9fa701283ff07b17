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

Tokens split_tokens(std::string_view text) {
    Tokens tokens;
    int line = 1;
    std::size_t at = 0;
    const auto fail = [&](std::string message) {
        tokens.fault = TokenFault{line, std::move(message)};
        tokens.list.push_back({TokenKind::end, "", line});
        return tokens;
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
            tokens.list.push_back({TokenKind::word, std::string(text.substr(start, at - start)), line});
            continue;
        }
        if (is_digit(c)) {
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
            tokens.list.push_back({kind, std::string(text.substr(start, at - start)), line});
            continue;
        }
        if (c == '"') {
            ++at;
            while (at < text.size() && text[at] != '"' && text[at] != '\n') ++at;
            if (at >= text.size() || text[at] != '"') return fail("a string ends on the line it starts on");
            tokens.list.push_back(
                {TokenKind::string, std::string(text.substr(start + 1, at - start - 1)), line});
            ++at;
            continue;
        }
        if (c == ':' && at + 1 < text.size() && text[at + 1] == '=') {
            tokens.list.push_back({TokenKind::symbol, ":=", line});
            at += 2;
            continue;
        }
        if (std::string_view("(),;:&.*'[]").find(c) != std::string_view::npos) {
            tokens.list.push_back({TokenKind::symbol, std::string(1, c), line});
            ++at;
            continue;
        }
        return fail("unexpected character '" + escaped(text.substr(at, 1)) + "'");
    }
    tokens.list.push_back({TokenKind::end, "", line});
    return tokens;
}

}  // namespace benchrig::bsdl
