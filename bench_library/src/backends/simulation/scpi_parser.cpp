#include "backends/simulation/scpi_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "os/lasting.hpp"

namespace benchrig::sim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Control bytes (NUL included) and bytes past 7-bit ASCII have no place in
// a program message.
bool is_invalid_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte >= 0x7f;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_mnemonic(std::string_view word) {
    if (word.empty() || !is_letter(word.front())) return false;
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

std::optional<ScpiError> parse_header(std::string_view text, Header& header) {
    if (!text.empty() && text.back() == '?') {
        header.query = true;
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '*') {
        header.common = true;
        text.remove_prefix(1);
        if (!is_mnemonic(text)) return scpi_error::syntax;
        header.nodes.push_back(text);
        return std::nullopt;
    }
    if (!text.empty() && text.front() == ':') {
        header.absolute = true;
        text.remove_prefix(1);
    }
    for (std::string_view node : split_outside_quotes(text, ':')) {
        if (!is_mnemonic(node)) return scpi_error::syntax;
        header.nodes.push_back(node);
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

std::vector<std::string_view> split_messages(std::string_view transfer,
                                             std::string_view terminator) {
    std::vector<std::string_view> messages;
    const bool line_feed = terminator == "\n";
    std::size_t start = 0;
    while (start <= transfer.size()) {
        std::size_t end = transfer.find(terminator, start);
        if (end == std::string_view::npos) end = transfer.size();
        std::string_view message = transfer.substr(start, end - start);
        if (line_feed && !message.empty() && message.back() == '\r') message.remove_suffix(1);
        if (!trimmed(message).empty()) messages.push_back(message);
        start = end + terminator.size();
    }
    return messages;
}

std::vector<std::string_view> split_units(std::string_view message) {
    std::vector<std::string_view> units;
    for (std::string_view unit : split_outside_quotes(message, ';')) {
        unit = trimmed(unit);
        if (!unit.empty()) units.push_back(unit);
    }
    return units;
}

ParsedUnit parse_unit(std::string_view text) {
    ParsedUnit parsed;
    text = trimmed(text);
    if (std::any_of(text.begin(), text.end(), is_invalid_byte)) {
        parsed.error = scpi_error::invalid_character;
        return parsed;
    }
    const std::size_t blank = std::min(text.find(' '), text.find('\t'));
    const std::string_view header_text = text.substr(0, blank);
    parsed.error = parse_header(header_text, parsed.unit.header);
    if (parsed.error) return parsed;
    if (blank == std::string_view::npos) return parsed;

    auto parameters = parse_parameters(text.substr(blank));
    if (!parameters) {
        parsed.error = scpi_error::syntax;
        return parsed;
    }
    parsed.unit.parameters = std::move(*parameters);
    return parsed;
}

std::optional<std::vector<std::string_view>> parse_parameters(std::string_view text) {
    std::vector<std::string_view> parameters;
    text = trimmed(text);
    if (text.empty()) return parameters;
    for (std::string_view parameter : split_outside_quotes(text, ',')) {
        parameter = trimmed(parameter);
        if (parameter.empty()) return std::nullopt;
        parameters.push_back(parameter);
    }
    return parameters;
}

std::optional<Header> choice_words(std::string_view text) {
    Header header;
    for (std::string_view word : split_outside_quotes(text, ':')) {
        if (!is_mnemonic(word)) return std::nullopt;
        header.nodes.push_back(word);
    }
    return header;
}

void HeaderPath::resolve(Header& header) {
    if (header.common) return;
    if (!header.absolute) {
        header.nodes.insert(header.nodes.begin(), prefix_.begin(), prefix_.end());
    }
    prefix_.assign(header.nodes.begin(), header.nodes.end() - (header.nodes.empty() ? 0 : 1));
}

namespace {

// The value of a numeric suffix's digits, or no_instance beyond any.
unsigned suffix_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return no_instance;
    unsigned number = 0;
    for (const char c : digits) number = number * 10 + static_cast<unsigned>(c - '0');
    return number;
}

}  // namespace

HeaderWord split_suffix(std::string_view word) {
    std::size_t end = word.size();
    while (end > 0 && is_digit(word[end - 1])) --end;
    if (end == word.size() || end == 0) return {word, 1};
    return {word.substr(0, end), suffix_number(word.substr(end))};
}

PatternNode compile_mnemonic(std::string_view text) {
    // The numeric suffix, "<2>" or plain digits at the end, apart from the
    // mnemonic's letters.
    std::string_view mnemonic = text;
    unsigned number = 1;
    if (mnemonic.ends_with(']')) {
        // "SOURce[1]": the instance a header means without a number, which
        // is 1, so only 1 may stand there.
        const std::size_t open = mnemonic.rfind('[');
        if (open == std::string_view::npos || mnemonic.substr(open) != "[1]") {
            throw std::invalid_argument(
                "a numeric suffix in brackets, which a header may leave out, is 1: " +
                std::string(text));
        }
        mnemonic = mnemonic.substr(0, open);
    } else if (mnemonic.ends_with('>')) {
        const std::size_t open = mnemonic.rfind('<');
        const std::string_view digits = open == std::string_view::npos
                                            ? std::string_view()
                                            : mnemonic.substr(open + 1, mnemonic.size() - open - 2);
        if (!std::all_of(digits.begin(), digits.end(), is_digit) ||
            suffix_number(digits) == no_instance)
            throw std::invalid_argument("bad SCPI numeric suffix: " + std::string(text));
        number = suffix_number(digits);
        mnemonic = mnemonic.substr(0, open);
    } else if (const HeaderWord word = split_suffix(mnemonic); word.form.size() < mnemonic.size()) {
        if (word.number == no_instance)
            throw std::invalid_argument("bad SCPI numeric suffix: " + std::string(text));
        mnemonic = word.form;
        number = word.number;
    }
    // One suffix at most: "DISPlay2<3>" is no mnemonic.
    if (!is_mnemonic(mnemonic) || (mnemonic.size() < text.size() && is_digit(mnemonic.back()))) {
        throw std::invalid_argument("bad SCPI mnemonic: " + std::string(text));
    }
    PatternNode node;
    node.number = number;
    std::size_t i = 0;
    while (i < mnemonic.size() && !(mnemonic[i] >= 'a' && mnemonic[i] <= 'z')) {
        node.short_form += mnemonic[i++];
    }
    for (char c : mnemonic) node.long_form += upper(c);
    if (node.short_form.empty()) {
        throw std::invalid_argument("SCPI mnemonic without a short form: " + std::string(text));
    }
    return node;
}

namespace {

// The masks header_matches reads, from the nodes of a compiled pattern.
HeaderPattern with_masks(HeaderPattern compiled) {
    bool first = true;
    for (std::size_t i = 0; i < compiled.nodes.size(); ++i) {
        const PatternNode& node = compiled.nodes[i];
        if (node.optional) compiled.optional_nodes |= std::uint32_t{1} << i;
        // A header starts at the first node, or at any after optional ones.
        if (first) compiled.first_letters |= letter_bit(node.short_form.front());
        first = first && node.optional;
    }
    return compiled;
}

// A '[' before a digit opens a numeric suffix ("SOURce[1]"), which stays
// with its mnemonic; any other opens an optional node.
bool suffix_at(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '[' && is_digit(text[at + 1]);
}

// The next mnemonic of a pattern, taken off the front of `rest`: one in
// brackets (an optional node, without the colons inside them), or one up to
// the next ':' or optional node.
std::string_view next_word(std::string_view& rest, std::string_view pattern) {
    if (rest.front() == '[') {
        // The ']' that closes it, past a numeric suffix's brackets inside.
        std::size_t close = 1;
        while (close < rest.size() && rest[close] != ']') {
            if (suffix_at(rest, close)) close = std::min(rest.find(']', close), rest.size());
            ++close;
        }
        if (close >= rest.size())
            throw std::invalid_argument("unclosed '[' in SCPI pattern: " + std::string(pattern));
        std::string_view word = rest.substr(1, close - 1);
        while (!word.empty() && word.front() == ':') word.remove_prefix(1);
        while (!word.empty() && word.back() == ':') word.remove_suffix(1);
        rest.remove_prefix(close + 1);
        return word;
    }
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ':' && (rest[end] != '[' || suffix_at(rest, end)))
        end = rest[end] == '[' ? std::min(rest.find(']', end), rest.size() - 1) + 1 : end + 1;
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

}  // namespace

HeaderPattern compile_pattern(std::string_view pattern) {
    HeaderPattern compiled;
    std::string_view rest = pattern;
    if (!rest.empty() && rest.back() == '?') {
        compiled.query = true;
        rest.remove_suffix(1);
    }
    if (!rest.empty() && rest.front() == '*') {
        compiled.common = true;
        compiled.nodes.push_back(compile_mnemonic(rest.substr(1)));
        return with_masks(std::move(compiled));
    }
    while (!rest.empty()) {
        if (rest.front() == ':') {
            rest.remove_prefix(1);
            continue;
        }
        const bool optional = rest.front() == '[';
        const std::string_view word = next_word(rest, pattern);
        PatternNode node = compile_mnemonic(word);
        node.optional = optional;
        compiled.nodes.push_back(std::move(node));
    }
    if (compiled.nodes.empty()) {
        throw std::invalid_argument("empty SCPI pattern: " + std::string(pattern));
    }
    if (compiled.nodes.size() > max_pattern_nodes) {
        throw std::invalid_argument("an SCPI header pattern has at most " +
                                    std::to_string(max_pattern_nodes) + " nodes, this one " +
                                    std::to_string(compiled.nodes.size()));
    }
    return with_masks(std::move(compiled));
}

bool mnemonic_matches(const PatternNode& node, std::string_view word) {
    return equals_ignoring_case(word, node.short_form) ||
           equals_ignoring_case(word, node.long_form);
}

static_assert(max_pattern_nodes < 32, "a pattern's positions are the bits of a 32-bit word");

bool header_matches(const HeaderPattern& pattern, const Header& header, bool any_suffix) {
    if (pattern.common != header.common || pattern.query != header.query) return false;
    const std::vector<PatternNode>& nodes = pattern.nodes;
    // Each node takes one word at most; compile_pattern makes no pattern
    // longer than the bits below hold.
    if (header.nodes.size() > nodes.size() || nodes.size() > max_pattern_nodes) return false;
    // Most headers of an instrument are told apart by the first letter; an
    // empty word matches no mnemonic.
    if (!header.nodes.empty()) {
        const std::string_view first = header.nodes.front();
        if (first.empty() || (pattern.first_letters & letter_bit(first.front())) == 0) return false;
    }
    // Bit p of `reached` is set when the words so far can have taken the
    // pattern to its node p, each word moving every such position on by its
    // node: a cost of nodes times words, however many optional nodes there
    // are, and nothing allocated, since every query runs it for each header
    // of its instrument until one matches.
    const std::uint32_t optional = pattern.optional_nodes;
    const auto skip_optional = [optional](std::uint32_t reached) {
        for (std::uint32_t more = reached & optional; more != 0;) {
            const std::uint32_t next = reached | (more << 1);
            more = (next & ~reached) & optional;
            reached = next;
        }
        return reached;
    };
    std::uint32_t reached = skip_optional(1);
    for (const std::string_view text : header.nodes) {
        // Most words end in a letter: no suffix to take apart.
        const HeaderWord word =
            !text.empty() && is_digit(text.back()) ? split_suffix(text) : HeaderWord{text, 1};
        std::uint32_t next = 0;
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            if (((reached >> p) & 1) != 0 && (any_suffix || word.number == nodes[p].number) &&
                mnemonic_matches(nodes[p], word.form))
                next |= std::uint32_t{2} << p;
        }
        reached = skip_optional(next);
        if (reached == 0) return false;
    }
    return ((reached >> nodes.size()) & 1) != 0;
}

bool patterns_overlap(const HeaderPattern& a, const HeaderPattern& b) {
    PatternShapes shapes;
    return shapes_overlap(shapes.shape(a), shapes.shape(b));
}

std::uint32_t PatternShapes::number(const std::string& form) {
    return numbers_.try_emplace(form, static_cast<std::uint32_t>(numbers_.size())).first->second;
}

PatternShape PatternShapes::shape(const HeaderPattern& pattern) {
    PatternShape shape;
    shape.common = pattern.common;
    shape.query = pattern.query;
    shape.size = std::min(pattern.nodes.size(), max_pattern_nodes);
    for (std::size_t i = 0; i < shape.size; ++i) {
        const PatternNode& node = pattern.nodes[i];
        if (node.optional) shape.optional |= std::uint32_t{1} << i;
        // A word both nodes take has the same form and the same suffix.
        const std::string suffix = "#" + std::to_string(node.number);
        shape.short_form[i] = number(node.short_form + suffix);
        shape.long_form[i] = number(node.long_form + suffix);
    }
    return shape;
}

bool shapes_overlap(const PatternShape& a, const PatternShape& b) {
    if (a.common != b.common || a.query != b.query) return false;
    // By the patterns' structure. Bit j of `reached` is set when some header
    // can have taken a to its node i and b to its node j at once; a header
    // both match takes both to their ends, node by node: one word taken by a
    // node of each (a word both nodes accept), or an optional node of one
    // left out.
    const auto skip_optional_of_b = [&](std::uint32_t reached) {
        for (std::uint32_t more = reached & b.optional; more != 0;) {
            const std::uint32_t next = reached | (more << 1);
            more = (next & ~reached) & b.optional;
            reached = next;
        }
        return reached;
    };
    std::uint32_t reached = skip_optional_of_b(1);
    for (std::size_t i = 0; i < a.size && reached != 0; ++i) {
        // The nodes of b that take a word node i of a takes.
        std::uint32_t shared = 0;
        for (std::size_t j = 0; j < b.size; ++j) {
            const bool same = a.short_form[i] == b.short_form[j] ||
                              a.short_form[i] == b.long_form[j] ||
                              a.long_form[i] == b.short_form[j] || a.long_form[i] == b.long_form[j];
            shared |= static_cast<std::uint32_t>(same) << j;
        }
        const std::uint32_t skipped = (a.optional >> i) & 1 ? reached : 0;
        reached = skip_optional_of_b(skipped | ((reached & shared) << 1));
    }
    return (reached >> b.size) & 1;
}

namespace {

// Made when the library is loaded rather than at their first use, so that no
// call waits on a first-use guard that a fork may have left taken.
const Lasting<PatternNode> minimum_keyword(compile_mnemonic("MINimum"));
const Lasting<PatternNode> maximum_keyword(compile_mnemonic("MAXimum"));
const Lasting<PatternNode> default_keyword(compile_mnemonic("DEFault"));

}  // namespace

NumericKeyword numeric_keyword(std::string_view parameter) {
    if (mnemonic_matches(minimum_keyword.get(), parameter)) return NumericKeyword::minimum;
    if (mnemonic_matches(maximum_keyword.get(), parameter)) return NumericKeyword::maximum;
    if (mnemonic_matches(default_keyword.get(), parameter)) return NumericKeyword::default_value;
    return NumericKeyword::none;
}

std::optional<NumericParameter> parse_numeric(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < n && is_digit(text[i]); ++i) ++digits;
    if (i < n && text[i] == '.') {
        for (++i; i < n && is_digit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return std::nullopt;
    NumericParameter number;
    number.mantissa = text.substr(0, i);

    const auto skip_blanks = [&](std::size_t at) {
        while (at < n && is_blank(text[at])) ++at;
        return at;
    };
    // An exponent is an 'E' followed by digits, blanks allowed around the
    // 'E'; anything else after the mantissa is its suffix.
    std::size_t at = skip_blanks(i);
    if (at < n && (text[at] == 'E' || text[at] == 'e')) {
        std::size_t e = skip_blanks(at + 1);
        const bool negative = e < n && text[e] == '-';
        if (e < n && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < n && is_digit(text[e])) {
            // Far past any double's exponent the value is out of range
            // anyway; stopping there keeps the sum from overflowing.
            constexpr long beyond = 1000000;
            long exponent = 0;
            for (; e < n && is_digit(text[e]); ++e)
                exponent = std::min(beyond, exponent * 10 + (text[e] - '0'));
            number.exponent = negative ? -exponent : exponent;
            i = e;
        }
    }
    const std::string_view suffix = text.substr(skip_blanks(i));
    if (!suffix.empty()) {
        const bool well_formed = (is_letter(suffix.front()) || suffix.front() == '/') &&
                                 std::all_of(suffix.begin(), suffix.end(), [](char c) {
                                     return is_letter(c) || is_digit(c) || c == '/' || c == '.';
                                 });
        if (!well_formed) return std::nullopt;
        number.suffix = suffix;
    }
    return number;
}

std::optional<double> NumericParameter::value(int shift) const {
    // from_chars takes no leading '+'; the mantissa holds only a sign,
    // digits and a point, so nothing else it would take ("inf") gets in.
    std::string text(mantissa.starts_with('+') ? mantissa.substr(1) : mantissa);
    text += 'e';
    text += std::to_string(exponent + shift);
    double result = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return result;
}

std::optional<double> parse_number(std::string_view parameter) {
    const auto number = parse_numeric(parameter);
    if (!number || !number->suffix.empty()) return std::nullopt;
    return number->value();
}

std::optional<bool> parse_boolean(std::string_view parameter) {
    if (parameter == "1" || equals_ignoring_case(parameter, "ON")) return true;
    if (parameter == "0" || equals_ignoring_case(parameter, "OFF")) return false;
    return std::nullopt;
}

std::string format_number(double value) {
    if (value == 0.0) value = 0.0;  // no "-0.000000E+00"
    // to_chars writes what printf's "%.6E" does, the exponent's letter in
    // lower case, in a fraction of the time; every reading goes through here.
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
    if (error != std::errc()) return {};
    std::string formatted(text, end);
    for (char& c : formatted) c = upper(c);
    return formatted;
}

}  // namespace benchrig::sim
