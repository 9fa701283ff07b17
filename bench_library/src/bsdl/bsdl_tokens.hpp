// The tokens of a BSDL file: BSDL is written in VHDL, so its words, numbers,
// strings and punctuation are VHDL's, comments run from "--" to the end of
// the line, and case does not matter outside strings.
#ifndef BENCHRIG_BSDL_BSDL_TOKENS_HPP
#define BENCHRIG_BSDL_BSDL_TOKENS_HPP

#include <optional>
#include <string>
#include <string_view>

namespace benchrig::bsdl {

enum class TokenKind {
    word,     // an identifier or a reserved word: letters, digits and '_', from a letter
    integer,  // decimal digits
    real,     // digits '.' digits, optionally with an exponent: 10.0e6
    string,   // "..." on one line; `text` holds what is between the quotes
    symbol,   // ( ) , ; : := & . * ' [ ]
    end,      // after the last token
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::string text{};
    int line = 0;

    bool is(std::string_view symbol) const { return kind == TokenKind::symbol && text == symbol; }
    // A word equal to `word` in any case; `word` is given in capitals.
    bool is_word(std::string_view word) const;
};

struct TokenFault {
    int line = 0;
    std::string message{};
};

// The tokens of `text`, one at a time, so that a file of many small tokens
// costs no more memory than a few of them. After the last token every
// further one is an `end` token.
class TokenStream {
  public:
    // Throws TokenFault for a character no token starts with.
    explicit TokenStream(std::string_view text);

    const Token& peek() const { return next_; }
    // The next token; throws TokenFault when the one after it is malformed.
    Token take();

  private:
    Token scan();
    // An integer or a real number, at the digit that starts it.
    Token scan_number();

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    Token next_;
};

// `text` in capitals (ASCII), for comparing words.
std::string upper(std::string_view text);

}  // namespace benchrig::bsdl

#endif
