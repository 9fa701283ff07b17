// Reading SCPI program messages: splitting a bus transfer into messages and
// message units, headers with the compound-path rule, header patterns with
// short/long mnemonics and optional nodes, and parameter values.
#ifndef BENCHRIG_SIM_SCPI_PARSER_HPP
#define BENCHRIG_SIM_SCPI_PARSER_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scpi_errors.hpp"

namespace benchrig::sim {

// A transfer holds one message per newline; a "\r" before the newline and
// blank messages are dropped, so "\n" and "\r\n" terminators both work.
std::vector<std::string_view> split_messages(std::string_view transfer);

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
};

struct HeaderPattern {
    bool common = false;
    bool query = false;
    std::vector<PatternNode> nodes;
};

// Compiles "[SOURce:]VOLTage[:LEVel]?" or "*IDN?"; throws
// std::invalid_argument on a malformed pattern.
HeaderPattern compile_pattern(std::string_view pattern);

// A mnemonic as written in a pattern ("VOLTage"), compiled alone.
PatternNode compile_mnemonic(std::string_view mnemonic);

bool mnemonic_matches(const PatternNode& node, std::string_view word);
bool header_matches(const HeaderPattern& pattern, const Header& header);

enum class NumericKeyword { none, minimum, maximum, default_value };

NumericKeyword numeric_keyword(std::string_view parameter);

// A decimal number with optional sign, fraction and exponent ("3.3",
// "-1e-3", ".5"); no infinities, NaNs or trailing text.
std::optional<double> parse_number(std::string_view parameter);

// ON|OFF|1|0, any case.
std::optional<bool> parse_boolean(std::string_view parameter);

// Numbers are replied in the fixed exponent form "3.300000E+00".
std::string format_number(double value);

}  // namespace benchrig::sim

#endif
