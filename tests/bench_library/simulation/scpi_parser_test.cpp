// The SCPI message reader on its own: splitting, headers, the compound
// path, header patterns and parameter values with their suffixes.
#include "backends/simulation/scpi_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/simulation/scpi_suffixes.hpp"

namespace benchrig::sim {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

TEST(ScpiSplitting, MessagesEndAtNewlinesWithOrWithoutCarriageReturn) {
    struct Case {
        std::string_view transfer;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"VOLT 1", {"VOLT 1"}},         {"VOLT 1\n", {"VOLT 1"}}, {"VOLT 1\r\n", {"VOLT 1"}},
        {"A\r\nB\nC", {"A", "B", "C"}}, {"\n\r\n  \n", {}},       {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strings(split_messages(c.transfer)), c.messages) << c.transfer;
}

TEST(ScpiSplitting, UnitsSplitAtSemicolonsOutsideQuotes) {
    struct Case {
        std::string_view message;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"VOLT 1;CURR 2", {"VOLT 1", "CURR 2"}},
        {" VOLT 1 ; CURR 2 ;", {"VOLT 1", "CURR 2"}},
        {"DISP \"a;b\";*RST", {"DISP \"a;b\"", "*RST"}},
        {"DISP 'a;b'", {"DISP 'a;b'"}},
        {";;", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(strings(split_units(c.message)), c.units) << c.message;
}

TEST(ScpiUnits, HeadersAndParametersAreTakenApart) {
    struct Case {
        std::string_view text;
        bool common, query, absolute;
        std::vector<std::string> nodes;
        std::vector<std::string> parameters;
    };
    const Case cases[] = {
        {"*IDN?", true, true, false, {"IDN"}, {}},
        {"*ESE 32", true, false, false, {"ESE"}, {"32"}},
        {"VOLT 3.3", false, false, false, {"VOLT"}, {"3.3"}},
        {":SOUR:VOLT:LEV?", false, true, true, {"SOUR", "VOLT", "LEV"}, {}},
        {"VOLT? MAX", false, true, false, {"VOLT"}, {"MAX"}},
        {"APPL  1 , 2,3", false, false, false, {"APPL"}, {"1", "2", "3"}},
        {"DISP:TEXT \"a, b\"", false, false, false, {"DISP", "TEXT"}, {"\"a, b\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedUnit parsed = parse_unit(c.text);
        ASSERT_FALSE(parsed.error) << parsed.error->text;
        EXPECT_EQ(parsed.unit.header.common, c.common);
        EXPECT_EQ(parsed.unit.header.query, c.query);
        EXPECT_EQ(parsed.unit.header.absolute, c.absolute);
        EXPECT_EQ(strings(parsed.unit.header.nodes), c.nodes);
        EXPECT_EQ(strings(parsed.unit.parameters), c.parameters);
    }
}

TEST(ScpiUnits, MalformedUnitsGiveTheirError) {
    struct Case {
        std::string_view text;
        int code;
    };
    const Case cases[] = {
        {"VOLT::LEV 1", -102},
        {"VOLT 1,,2", -102},
        {"VOLT 1,", -102},
        {"*", -102},
        {"*1DN?", -102},
        {"?", -102},
        {":", -102},
        {"VOLT,1", -102},
        {"VO?LT", -102},
        {"1VOLT", -102},
        {std::string_view("VOLT\0 1", 7), -101},
        {"VOLT \x01", -101},
        {"VOLT \xc3\xa9", -101},
    };
    for (const Case& c : cases) {
        const ParsedUnit parsed = parse_unit(c.text);
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error->code, c.code) << c.text;
    }
}

TEST(ScpiUnits, TheCompoundPathFollowsThePreviousHeader) {
    struct Case {
        std::vector<std::string_view> units;
        std::vector<std::string> last_nodes;
    };
    const Case cases[] = {
        {{"MEAS:VOLT?", "CURR?"}, {"MEAS", "CURR"}},
        {{"MEAS:VOLT?", "*OPC?", "CURR?"}, {"MEAS", "CURR"}},
        {{"MEAS:VOLT?", ":CURR?"}, {"CURR"}},
        {{"VOLT 1", "CURR 1"}, {"CURR"}},
        {{"SOUR:VOLT:LEV 1", "IMM 2"}, {"SOUR", "VOLT", "IMM"}},
        {{"A:B:C", "D", "E"}, {"A", "B", "E"}},
    };
    for (const Case& c : cases) {
        HeaderPath path;
        Header last;
        for (std::string_view text : c.units) {
            ParsedUnit parsed = parse_unit(text);
            ASSERT_FALSE(parsed.error) << text;
            path.resolve(parsed.unit.header);
            last = parsed.unit.header;
        }
        EXPECT_EQ(strings(last.nodes), c.last_nodes) << c.units.front();
    }
}

TEST(ScpiPatterns, OptionalNodesShortAndLongFormsMatch) {
    const HeaderPattern pattern = compile_pattern("[SOURce:]VOLTage[:LEVel][:IMMediate]?");
    struct Case {
        std::string_view header;
        bool matches;
    };
    const Case cases[] = {
        {"VOLT?", true},
        {"voltage?", true},
        {"SOUR:VOLT?", true},
        {"source:volt:lev?", true},
        {"VOLT:IMM?", true},
        {"SOUR:VOLT:LEV:IMM?", true},
        {"VOLT", false},
        {"VOLTA?", false},
        {"VOL?", false},
        {"SOUR?", false},
        {"LEV?", false},
        {"VOLT:IMM:LEV?", false},
        {"SOUR:SOUR:VOLT?", false},
        {"*VOLT?", false},
    };
    for (const Case& c : cases) {
        const ParsedUnit parsed = parse_unit(c.header);
        ASSERT_FALSE(parsed.error) << c.header;
        EXPECT_EQ(header_matches(pattern, parsed.unit.header), c.matches) << c.header;
    }
    EXPECT_TRUE(header_matches(compile_pattern("*IDN?"), parse_unit("*idn?").unit.header));
    EXPECT_FALSE(header_matches(compile_pattern("*IDN?"), parse_unit("IDN?").unit.header));
}

TEST(ScpiPatterns, MalformedPatternsAreRefused) {
    for (const char* pattern : {"", "?", "[SOURce:VOLTage", "volt", "*", "1VOLT", "VOLT?:LEV",
                                "A:B:C:D:E:F:G:H:I:J:K:L:M:N:O:P:Q"}) {
        EXPECT_THROW(compile_pattern(pattern), std::invalid_argument) << pattern;
    }
    EXPECT_NO_THROW(compile_pattern("A:B:C:D:E:F:G:H:I:J:K:L:M:N:O:P"));
}

TEST(ScpiPatterns, TwoPatternsOverlapWhenSomeHeaderMatchesBoth) {
    const struct {
        const char* a;
        const char* b;
        bool overlap;
    } cases[] = {
        {"VOLTage[:LEVel]", "VOLT:LEV", true},
        {"[SOURce:]VOLTage", "VOLTage", true},
        {"SOURce:VOLTage", "VOLTage", false},
        {"VOLTage[:LEVel]", "VOLTage[:IMMediate]", true},  // both take VOLT
        {"VOLTage:LEVel", "VOLTage:IMMediate", false},
        {"VOLTage", "VOLTage?", false},
        {"*IDN?", "IDN?", false},
        {"*IDN?", "*IDN?", true},
        {"LEVel", "LEV", true},
        {"LEVel", "LEVEL", true},
        {"LEVel", "LEVe", true},  // LEV
        {"LEVel", "LEVELS", false},
        {"MEASure:VOLTage?", "MEASure[:VOLTage]:DC?", false},
        {"MEASure[:VOLTage][:DC]?", "MEASure?", true},
        {"[A]:B", "B:[A]", true},  // B alone
        {"A:B", "B:A", false},
        {"[A]:[B]:C", "[B]:[A]:C", true},  // C alone
        {"[LEVel]:LEVel[:LEVel]", "LEVel:LEVel", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patterns_overlap(compile_pattern(c.a), compile_pattern(c.b)), c.overlap)
            << c.a << " and " << c.b;
        EXPECT_EQ(patterns_overlap(compile_pattern(c.b), compile_pattern(c.a)), c.overlap)
            << c.b << " and " << c.a;
    }
}

// Every header `pattern` matches, each node left out (when optional), in its
// short form or in its long one: what the overlap of two patterns used to be
// found by, and what it must agree with.
void each_spelling(const HeaderPattern& pattern, std::size_t node, std::vector<std::string>& words,
                   const std::function<void(const Header&)>& found) {
    if (node == pattern.nodes.size()) {
        Header header;
        header.common = pattern.common;
        header.query = pattern.query;
        header.nodes.assign(words.begin(), words.end());
        found(header);
        return;
    }
    const PatternNode& n = pattern.nodes[node];
    if (n.optional) each_spelling(pattern, node + 1, words, found);
    for (const std::string& form : {n.short_form, n.long_form}) {
        words.push_back(form);
        each_spelling(pattern, node + 1, words, found);
        words.pop_back();
    }
}

bool overlap_by_spellings(const HeaderPattern& a, const HeaderPattern& b) {
    bool overlap = false;
    std::vector<std::string> words;
    each_spelling(a, 0, words,
                  [&](const Header& header) { overlap = overlap || header_matches(b, header); });
    return overlap;
}

TEST(ScpiPatterns, OverlapFoundFromTheStructureIsOverlapFoundByTryingEverySpelling) {
    // Mnemonics whose forms meet in every way: a short form that is another's
    // long form, one long form with two short ones, unrelated ones.
    const std::vector<std::string> mnemonics = {"VOLTage", "VOLT", "VOLTAGE", "VOLTAge",
                                                "LEVel",   "LEV",  "CURRent"};
    std::uint32_t random = 12345;
    const auto next = [&](std::uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % below;
    };
    const auto random_pattern = [&] {
        std::string text;
        const std::uint32_t nodes = 1 + next(5);
        for (std::uint32_t i = 0; i < nodes; ++i) {
            const std::string& mnemonic = mnemonics[next(mnemonics.size())];
            text += next(2) == 0 ? "[:" + mnemonic + "]" : ":" + mnemonic;
        }
        if (next(4) == 0) text += "?";
        return compile_pattern(text);
    };
    int overlapping = 0;
    for (int pair = 0; pair < 3000; ++pair) {
        const HeaderPattern a = random_pattern();
        const HeaderPattern b = random_pattern();
        const bool expected = overlap_by_spellings(a, b);
        ASSERT_EQ(patterns_overlap(a, b), expected) << "pair " << pair;
        overlapping += expected;
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(overlapping, 300);
    EXPECT_LT(overlapping, 2700);
}

TEST(ScpiValues, NumbersAreDecimalOnly) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"3.3", 3.3},
        {"+3.3", 3.3},
        {"-1e-3", -0.001},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E+2", 100.0},
        {"0", 0.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-inf", std::nullopt},
        {"0x10", std::nullopt},
        {"3V", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

TEST(ScpiValues, NumericDataIsANumberAndASuffix) {
    struct Case {
        std::string_view text;
        std::optional<double> value;  // nullopt: no numeric data at all
        std::string_view suffix;
    };
    const Case cases[] = {
        {"500 mV", 500.0, "mV"},
        {"3.3V", 3.3, "V"},
        {"-.5e1 KOHM", -5.0, "KOHM"},
        {"4.56 E 3", 4560.0, ""},
        {"4.56e+3HZ", 4560.0, "HZ"},
        {"1 EXV", 1.0, "EXV"},  // an E without digits starts the suffix
        {"1e", 1.0, "e"},
        {"0x10", 0.0, "x10"},
        {"2 V/S", 2.0, "V/S"},
        {"1 m V", std::nullopt, ""},
        {"1.2.3", std::nullopt, ""},
        {"V", std::nullopt, ""},
        {"inf", std::nullopt, ""},
        {"-", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto numeric = parse_numeric(c.text);
        ASSERT_EQ(numeric.has_value(), c.value.has_value());
        if (!numeric) continue;
        EXPECT_EQ(numeric->value(), c.value);
        EXPECT_EQ(numeric->suffix, c.suffix);
    }
    // A multiplier shifts the decimal exponent, so the value is rounded once.
    EXPECT_EQ(parse_numeric("3.3")->value(-3), 3.3e-3);
    EXPECT_EQ(parse_numeric("1e400")->value(), std::nullopt);
}

TEST(ScpiValues, ASuffixIsTheUnitAfterAMultiplier) {
    struct Case {
        std::string_view suffix;
        std::string_view unit;
        std::optional<int> exponent;
    };
    const Case cases[] = {
        {"V", "V", 0},
        {"v", "V", 0},
        {"mV", "V", -3},
        {"MV", "V", -3},
        {"MAV", "V", 6},
        {"KV", "V", 3},
        {"UV", "V", -6},
        {"EXV", "V", 18},
        {"PEV", "V", 15},
        {"TV", "V", 12},
        {"GV", "V", 9},
        {"NV", "V", -9},
        {"PV", "V", -12},
        {"FV", "V", -15},
        {"AV", "V", -18},
        {"A", "A", 0},
        {"MA", "A", -3},
        {"MAA", "A", 6},
        {"AA", "A", -18},
        {"MOHM", "OHM", 6},
        {"mohm", "OHM", 6},
        {"MAOHM", "OHM", 6},
        {"KOHM", "ohm", 3},
        {"MHZ", "HZ", 6},
        {"UHZ", "HZ", -6},
        {"MS", "S", -3},
        {"XV", "V", std::nullopt},
        {"A", "V", std::nullopt},
        {"VV", "V", std::nullopt},
        {"", "V", std::nullopt},
        {"KMV", "V", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suffix_exponent(c.suffix, c.unit), c.exponent) << c.suffix << " on " << c.unit;
}

TEST(ScpiValues, BooleansAndNumericKeywords) {
    EXPECT_EQ(parse_boolean("on"), true);
    EXPECT_EQ(parse_boolean("OFF"), false);
    EXPECT_EQ(parse_boolean("1"), true);
    EXPECT_EQ(parse_boolean("0"), false);
    EXPECT_EQ(parse_boolean("2"), std::nullopt);
    EXPECT_EQ(parse_boolean("ONE"), std::nullopt);
    EXPECT_EQ(numeric_keyword("min"), NumericKeyword::minimum);
    EXPECT_EQ(numeric_keyword("MAXIMUM"), NumericKeyword::maximum);
    EXPECT_EQ(numeric_keyword("Def"), NumericKeyword::default_value);
    EXPECT_EQ(numeric_keyword("MAXI"), NumericKeyword::none);
    EXPECT_EQ(numeric_keyword("3"), NumericKeyword::none);
}

TEST(ScpiValues, NumbersAreRepliedInExponentForm) {
    EXPECT_EQ(format_number(3.3), "3.300000E+00");
    EXPECT_EQ(format_number(4.0e-7), "4.000000E-07");
    EXPECT_EQ(format_number(-12.5), "-1.250000E+01");
    EXPECT_EQ(format_number(-0.0), "0.000000E+00");
}

TEST(ScpiValues, NumbersAreRepliedAsPrintfWritesThem) {
    // Ties rounded to even (1.0078125, 1.0234375), the exponent's widths,
    // and numbers of every size.
    std::vector<double> values = {1.0078125, 1.0234375, 9.9999995e-100, 1e100,
                                  -1.5e-308, 9.9e37,    5e-324,         123456789.0};
    std::uint64_t state = 7;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        double value = 0.0;
        const std::uint64_t bits = state >> 1;  // any finite or infinite double, sign aside
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(i % 2 == 0 ? value : -value);
    }
    for (const double value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6E", value);
        ASSERT_EQ(format_number(value), expected) << value;
    }
}

}  // namespace
}  // namespace benchrig::sim
