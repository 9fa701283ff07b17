// The SCPI reader on its own: a transfer split into messages and units, each
// unit parsed and its header resolved against the compound path and matched
// against header patterns, its parameters read as numbers (with suffix
// units and multipliers), keywords and booleans; and each message compiled
// as a header pattern, as a bench model written by hand could hold any text
// there.
#include "backends/simulation/scpi_parser.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backends/simulation/scpi_suffixes.hpp"
#include "fuzz_check.hpp"
#include "text/escaped_text.hpp"

namespace {

using namespace benchrig;
using namespace benchrig::sim;

// Patterns of the kinds the instruments use: common commands, optional
// nodes in front, inside and at the end.
const std::vector<HeaderPattern>& patterns() {
    static const std::vector<HeaderPattern> compiled = [] {
        std::vector<HeaderPattern> list;
        for (const char* text :
             {"*IDN?", "*ESE", "SYSTem:ERRor[:NEXT]?",
              "[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", "MEASure[:SCALar]:VOLTage[:DC]?",
              "OUTPut[:STATe]?", "STATus:QUEStionable[:EVENt]?", "STATus:OPERation:ENABle",
              "CONFigure[:SCALar]:VOLTage[:DC]", "OUTPut<2>[:STATe]?", "[SENSe[1]:]FUNCtion[:ON]",
              "SOURce[1]:VOLTage[:LEVel]"}) {
            list.push_back(compile_pattern(text));
        }
        return list;
    }();
    return compiled;
}

bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_node(const PatternNode& node) {
    FUZZ_CHECK(!node.short_form.empty(), "a compiled mnemonic has a short form");
    FUZZ_CHECK(node.long_form.starts_with(node.short_form), "the long form starts with the short");
    FUZZ_CHECK(mnemonic_matches(node, node.short_form) && mnemonic_matches(node, node.long_form),
               "a mnemonic matches its own forms");
    FUZZ_CHECK(node.number != no_instance && split_suffix(node.long_form).number == 1 &&
                   split_suffix(node.long_form).form == node.long_form,
               "a numeric suffix is taken apart from the mnemonic's forms");
}

// Units of each kind the multipliers treat apart: M is milli before V and
// A, mega before OHM and HZ; and "A" is both a unit and the atto multiplier.
constexpr std::string_view units[] = {"V", "A", "OHM", "HZ", "S"};

void check_numeric(std::string_view parameter) {
    const auto numeric = parse_numeric(parameter);
    if (!numeric) {
        FUZZ_CHECK(!parse_number(parameter), "a number is numeric data");
        return;
    }
    FUZZ_CHECK(!numeric->mantissa.empty() && within(numeric->mantissa, parameter),
               "the mantissa lies in the parameter");
    FUZZ_CHECK(numeric->suffix.empty() || within(numeric->suffix, parameter),
               "the suffix lies in the parameter");
    const auto value = numeric->value();
    if (numeric->suffix.empty()) {
        FUZZ_CHECK(parse_number(parameter) == value, "without a suffix it is the number");
    } else {
        FUZZ_CHECK(!parse_number(parameter), "a suffix is not a number's");
    }
    if (value) FUZZ_CHECK(std::isfinite(*value), "a parsed number is finite");
    for (const std::string_view unit : units) {
        const auto exponent = suffix_exponent(numeric->suffix, unit);
        if (!exponent) continue;
        FUZZ_CHECK(*exponent >= -18 && *exponent <= 18 && *exponent % 3 == 0,
                   "a multiplier is a power of a thousand up to exa");
        FUZZ_CHECK(!numeric->suffix.empty() || *exponent == 0, "no suffix multiplies by one");
        const auto scaled = numeric->value(*exponent);
        if (scaled) FUZZ_CHECK(std::isfinite(*scaled), "a multiplied number is finite");
    }
    if (numeric->suffix.size() <= longest_suffix && is_suffix_unit(numeric->suffix))
        FUZZ_CHECK(suffix_exponent(numeric->suffix, numeric->suffix) == 0, "a unit is itself");
    // A number the instrument replied, sent back with a multiplier, is that
    // number scaled, to the seven digits it was replied with.
    if (value) {
        const std::string replied = format_number(*value) + " mV";
        const auto back = parse_numeric(replied);
        FUZZ_CHECK(back && back->suffix == "mV", "a replied number takes a suffix");
        const auto exponent = suffix_exponent(back->suffix, "V");
        FUZZ_CHECK(exponent == -3, "mV is millivolts");
        const auto scaled = back->value(*exponent);
        if (scaled && std::isnormal(*value * 1e-3)) {
            FUZZ_CHECK(std::fabs(*scaled - *value * 1e-3) <= 1e-6 * std::fabs(*value * 1e-3),
                       "a multiplied number is the number scaled");
        }
    }
}

void check_parameter(std::string_view parameter) {
    if (const auto number = parse_number(parameter)) {
        FUZZ_CHECK(std::isfinite(*number), "a parsed number is finite");
        const std::string replied = format_number(*number);
        FUZZ_CHECK(parse_number(replied).has_value(), "a replied number reads back");
    }
    check_numeric(parameter);
    if (const auto state = parse_boolean(parameter)) {
        FUZZ_CHECK(parameter.size() <= 3, "a boolean is 0, 1, ON or OFF");
    }
    (void)numeric_keyword(parameter);
}

void check_unit(std::string_view text, HeaderPath& path) {
    ParsedUnit parsed = parse_unit(text);
    if (parsed.error) {
        FUZZ_CHECK(parsed.error->code < 0, "a parse error has a negative code");
        return;
    }
    Header& header = parsed.unit.header;
    FUZZ_CHECK(!header.nodes.empty(), "a parsed header has a node");
    FUZZ_CHECK(!header.common || header.nodes.size() == 1, "a common header has one node");
    for (std::string_view node : header.nodes) {
        FUZZ_CHECK(within(node, text), "nodes lie in the unit");
        const HeaderWord word = split_suffix(node);
        FUZZ_CHECK(!word.form.empty() && node.starts_with(word.form),
                   "a word's mnemonic is its start, before its numeric suffix");
    }
    for (std::string_view parameter : parsed.unit.parameters) {
        FUZZ_CHECK(!parameter.empty() && within(parameter, text), "parameters lie in the unit");
        check_parameter(parameter);
    }
    const std::size_t written = header.nodes.size();
    path.resolve(header);
    FUZZ_CHECK(header.nodes.size() >= written, "the compound path only adds nodes");
    for (const HeaderPattern& pattern : patterns()) (void)header_matches(pattern, header);
}

void check_pattern(std::string_view text) {
    try {
        const HeaderPattern pattern = compile_pattern(text);
        FUZZ_CHECK(!pattern.nodes.empty(), "a compiled pattern has a node");
        for (const PatternNode& node : pattern.nodes) check_node(node);
    } catch (const std::invalid_argument&) {
        // A malformed pattern is refused; that is what the exception is for.
    }
}

void check_escaped(std::string_view bytes) {
    const std::string text = benchrig::escaped(bytes);
    FUZZ_CHECK(text.size() >= bytes.size(), "escaping never drops a byte");
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte < 0x7f, "escaped text is printable");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view transfer(reinterpret_cast<const char*>(data), size);
    check_escaped(transfer);
    for (std::string_view message : split_messages(transfer)) {
        FUZZ_CHECK(within(message, transfer), "a message lies in its transfer");
        FUZZ_CHECK(message.find('\n') == std::string_view::npos, "a message holds no newline");
        check_pattern(message);
        HeaderPath path;
        for (std::string_view unit : split_units(message)) {
            FUZZ_CHECK(!unit.empty() && within(unit, message), "a unit lies in its message");
            check_unit(unit, path);
        }
    }
    return 0;
}
