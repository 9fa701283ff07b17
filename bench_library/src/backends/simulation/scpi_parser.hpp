// Reading SCPI program messages: splitting a bus transfer into messages and
// message units, headers with the compound-path rule, header patterns with
// short/long mnemonics and optional nodes, and parameter values.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SCPI_PARSER_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SCPI_PARSER_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/simulation/scpi_errors.hpp"

namespace benchrig::sim {

// A transfer holds one message per `terminator`; the last message needs no
// terminator of its own, and blank messages are dropped. With the usual
// "\n" a "\r" before it is dropped too, so "\n" and "\r\n" both work.
// `terminator` is not empty.
std::vector<std::string_view> split_messages(std::string_view transfer,
                                             std::string_view terminator = "\n");

// `text` split at each `separator` that stands outside "..." or '...'
// strings, nothing trimmed.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator);

// Units are separated by ';' outside quoted strings; each is trimmed of
// blanks and empty units (a trailing ';') are dropped.
std::vector<std::string_view> split_units(std::string_view message);

struct Header {
    bool common = false;    // "*IDN?": a single node after the '*'
    bool query = false;     // ends in '?'
    bool absolute = false;  // starts with ':', so it ignores the current path
    std::vector<std::string_view> nodes;
};

struct Unit {
    Header header;
    std::vector<std::string_view> parameters;
};

struct ParsedUnit {
    Unit unit;
    std::optional<ScpiError> error;
};

ParsedUnit parse_unit(std::string_view text);

// The parameters of a unit, the text after its header: split at ',' outside
// quoted strings and trimmed; nothing for an empty text, and nullopt when a
// parameter is empty ("1,,2").
std::optional<std::vector<std::string_view>> parse_parameters(std::string_view text);

// Equal but for the case of letters.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The compound-path rule: a unit that neither starts a message nor starts
// with ':' continues at the node of the previous unit's header ("MEAS:VOLT?;
// CURR?" asks for MEAS:CURR?). Common commands leave the path alone.
class HeaderPath {
  public:
    void resolve(Header& header);

  private:
    std::vector<std::string_view> prefix_;
};

struct PatternNode {
    std::string short_form;  // capitals of the mnemonic: "VOLT"
    std::string long_form;   // the whole mnemonic, upper case: "VOLTAGE"
    bool optional = false;
    // The numeric suffix, SCPI's number of an instance ("OUTPut2"); a
    // header word without one means 1.
    unsigned number = 1;
};

struct HeaderPattern {
    bool common = false;
    bool query = false;
    std::vector<PatternNode> nodes;
    // Made by compile_pattern for header_matches, which every unit runs
    // against each header of its instrument until one matches: bit i is set
    // when node i is optional, and bit c - 'A' of `first_letters` when a
    // header's first word may start with the letter c.
    std::uint32_t optional_nodes = 0;
    std::uint32_t first_letters = 0;
};

// The most nodes a header pattern has; SCPI trees go a few levels deep.
inline constexpr std::size_t max_pattern_nodes = 16;

// Compiles "[SOURce:]VOLTage[:LEVel]?" or "*IDN?"; throws
// std::invalid_argument on a malformed pattern, or one of more than
// max_pattern_nodes nodes. A mnemonic may end in a numeric suffix, the
// instance it names: "OUTPut2" or "OUTPut<2>", and "SOURce[1]" for the
// instance 1 a header names by leaving the number out.
HeaderPattern compile_pattern(std::string_view pattern);

// A mnemonic as written in a pattern ("VOLTage", "OUTPut<2>"), compiled alone.
PatternNode compile_mnemonic(std::string_view mnemonic);

// Whether `word` is one of the node's two forms, numeric suffixes aside.
bool mnemonic_matches(const PatternNode& node, std::string_view word);
// Whether the header's words are the pattern's nodes, in either form and
// with the node's numeric suffix, or none for 1; with `any_suffix`, whatever
// the words' suffixes (to tell a header of a wrong suffix, -114, from one
// that is not there, -113).
bool header_matches(const HeaderPattern& pattern, const Header& header, bool any_suffix = false);

// The letters A to Z, either case, as bits 0 to 25; any other byte as none.
constexpr std::uint32_t letter_bit(char c) {
    const char letter = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return letter >= 'A' && letter <= 'Z' ? std::uint32_t{1} << (letter - 'A') : 0;
}

// header_matches, its quick refusals inline: a message unit runs it for
// each header of its instrument until one matches, and most differ in
// their kind (query, common) or in the letter they start with.
inline bool header_may_match(const HeaderPattern& pattern, const Header& header) {
    if (pattern.common != header.common || pattern.query != header.query) return false;
    return header.nodes.empty() || header.nodes.front().empty() ||
           (pattern.first_letters & letter_bit(header.nodes.front().front())) != 0;
}

// A suffix of more than nine digits, which names no instance.
inline constexpr unsigned no_instance = static_cast<unsigned>(-1);

// A header word's mnemonic and numeric suffix: "SOUR2" is SOUR and 2, "SOUR"
// is SOUR and 1, and a suffix too long for any instance no_instance.
struct HeaderWord {
    std::string_view form;
    unsigned number = 1;
};
HeaderWord split_suffix(std::string_view word);

// The words of a choice's text ("VOLT:AC"), split at ':' as a header's
// nodes, or nullopt when a word is no mnemonic.
std::optional<Header> choice_words(std::string_view text);

// Whether some header matches both patterns ("VOLTage[:LEVel]" and
// "VOLT:LEV" do), so that a program message could not tell them apart.
// Found from the patterns' structure, in time of their node counts
// multiplied, not by trying every header either one matches.
bool patterns_overlap(const HeaderPattern& a, const HeaderPattern& b);

// A header pattern as the clash check compares it, many times over: each
// node's two forms as numbers, which are equal exactly when the forms are,
// for every shape one PatternShapes made.
struct PatternShape {
    bool common = false;
    bool query = false;
    std::size_t size = 0;
    std::uint32_t optional = 0;  // bit i: node i is optional
    std::array<std::uint32_t, max_pattern_nodes> short_form{};
    std::array<std::uint32_t, max_pattern_nodes> long_form{};
};

class PatternShapes {
  public:
    // `pattern` has at most max_pattern_nodes nodes, as compile_pattern
    // makes sure.
    PatternShape shape(const HeaderPattern& pattern);

  private:
    std::uint32_t number(const std::string& form);
    std::map<std::string, std::uint32_t, std::less<>> numbers_;
};

// patterns_overlap, for two shapes of one PatternShapes.
bool shapes_overlap(const PatternShape& a, const PatternShape& b);

enum class NumericKeyword { none, minimum, maximum, default_value };

NumericKeyword numeric_keyword(std::string_view parameter);

// Decimal numeric program data as IEEE 488.2 writes it: a mantissa with an
// optional sign and point ("3.3", "-.5", "2."), an optional exponent that
// may stand apart from it ("1e-3", "4.56 E 3"), and then an optional suffix,
// apart or not ("500 mV", "3.3V", "10 KOHM"). An 'E' that no exponent digits
// follow starts the suffix ("1 EXV"). No infinities or NaNs.
struct NumericParameter {
    std::string_view mantissa;  // sign, digits and point as written
    long exponent = 0;          // as written, 0 without one
    std::string_view suffix;    // as written, empty without one

    // The number times 10^shift, rounded once from the decimal text, so
    // that "3.3 mV" is exactly what "3.3e-3" is; nullopt beyond a double.
    std::optional<double> value(int shift = 0) const;
};

std::optional<NumericParameter> parse_numeric(std::string_view parameter);

// A decimal number with optional sign, fraction and exponent ("3.3",
// "-1e-3", ".5"); no infinities, NaNs, suffix or other trailing text.
std::optional<double> parse_number(std::string_view parameter);

// ON|OFF|1|0, any case.
std::optional<bool> parse_boolean(std::string_view parameter);

// Numbers are replied in the fixed exponent form "3.300000E+00".
std::string format_number(double value);

}  // namespace benchrig::sim

#endif
