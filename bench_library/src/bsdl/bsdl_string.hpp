// The inside of a BSDL attribute's string, `"EXTEST (000)," & "BYPASS (111)"`:
// its pieces joined and read as words (letters, digits and '_', so that
// BC_1, 0101 and A12 are each one word) and the punctuation ( ) , : * [ ],
// each with the line of the file it was written on.
#ifndef BENCHRIG_BSDL_BSDL_STRING_HPP
#define BENCHRIG_BSDL_BSDL_STRING_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bsdl/bsdl_entity.hpp"

namespace benchrig::bsdl {

// What is wrong inside a string; the reader of the attribute catches it and
// goes on with the next attribute.
struct StringFault {
    int line = 0;
    std::string message{};
};

class StringScanner {
  public:
    struct Item {
        bool word = false;  // else a punctuation character, or the end when empty
        std::string text{};
        int line = 0;
        bool end() const { return !word && text.empty(); }
        bool is(char symbol) const { return !word && text.size() == 1 && text[0] == symbol; }
    };

    // Items are read one at a time; each throws StringFault for a character
    // that is neither.
    explicit StringScanner(const Value& value);

    const Item& peek() const { return next_; }
    Item take();
    bool at_end() const { return peek().end(); }

    [[noreturn]] void fail(std::string message) const;
    void expect(char symbol, std::string_view what);
    // A word, in capitals when `capitals`.
    std::string word(std::string_view what, bool capitals = true);
    // A word of decimal digits.
    std::size_t number(std::string_view what);
    // Takes `symbol` if it comes next.
    bool skip(char symbol);

  private:
    Item scan();
    int line_at(std::size_t offset) const;

    std::string text_;  // the pieces joined
    // Where each piece starts in `text_`, and its line.
    std::vector<std::pair<std::size_t, int>> pieces_;
    int end_line_ = 0;
    std::size_t at_ = 0;
    Item next_;
};

// The string's pieces joined, without blanks: a bit pattern such as
// IDCODE_REGISTER's.
std::string joined_without_blanks(const Value& value);

}  // namespace benchrig::bsdl

#endif
