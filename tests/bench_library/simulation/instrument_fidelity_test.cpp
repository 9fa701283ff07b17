// What bench files need to answer as recorded instruments do: number
// formats per instrument and per property, choices as string data and of
// several levels, lists of choices, settings coupled to each other
// (RANGe:AUTO, a per_choice property, a step), and numbered headers. Each
// case runs on a fresh bench read from the file below; each step's replies
// and the error queue it leaves are checked, oldest error first. Then the
// faults of the new keys, each at its own key, and the number texts alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "backends/simulation/number_text.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

constexpr int smu = 7;
constexpr int dmm = 8;

constexpr std::string_view bench_text = R"(version: 1
instruments:
  - name: smu
    address: 7
    identity: T,SMU,1,1
    number_format: {digits: 8, sign: always, exponent_digits: 3}
    properties:
      - {name: concurrent, type: boolean, default: on}
      - name: functions
        type: choice
        list: true
        data: string
        reply_nodes: all
        choices: ["VOLTage[:DC]", "CURRent[:DC]", RESistance]
        concurrent: concurrent
      - {name: function, type: choice, choices: [VOLTage, CURRent]}
      - name: voltage_range
        type: number
        ranges: [0.2, 2, 20]
        resolutions: [1.0e-6, 1.0e-5, 1.0e-4]
        default: 20
        format: {notation: fixed, digits: 2}
      - {name: current_range, type: number, ranges: [1.0e-3, 1.0e-1], default: 1.0e-1}
      - name: voltage_level
        type: number
        minimum: -21
        maximum: 21
        format: {notation: engineering, sign: always, exponent_digits: 1, resolution: voltage_range}
      - {name: current_level, type: number, minimum: -0.1, maximum: 0.1}
      - {name: range, per_choice: {choice: function, properties: [voltage_range, current_range]}}
      - {name: level, per_choice: {choice: function, properties: [voltage_level, current_level]}}
      - {name: output, type: boolean}
      - {name: output2, type: boolean}
    commands:
      - {header: "FUNCtion:CONCurrent", action: set_property, property: concurrent}
      - {header: "[SENSe:]FUNCtion[:ON]", action: add_choices, property: functions}
      - {header: "[SENSe:]FUNCtion[:ON]?", action: query_property, property: functions}
      - {header: "[SENSe:]FUNCtion:OFF", action: remove_choices, property: functions}
      - {header: "[SENSe:]FUNCtion:SET", action: set_property, property: functions}
      - {header: "SOURce[1]:FUNCtion", action: set_property, property: function}
      - {header: "SOURce[1]:RANGe", action: set_property, property: range}
      - {header: "SOURce[1]:RANGe?", action: query_property, property: range}
      - {header: "SOURce[1]:LEVel", action: set_property, property: level}
      - {header: "SOURce[1]:LEVel?", action: query_property, property: level}
      - {header: "OUTPut<1>[:STATe]", action: set_property, property: output}
      - {header: "OUTPut<1>[:STATe]?", action: query_property, property: output}
      - {header: "OUTPut2[:STATe]", action: set_property, property: output2}
      - {header: "OUTPut2[:STATe]?", action: query_property, property: output2}
  - name: dmm
    address: 8
    identity: T,DMM,2,1
    properties:
      - name: function
        type: choice
        data: string
        choices: ["VOLTage[:DC]", "VOLTage:AC", "CURRent[:DC]"]
      - {name: autorange, type: boolean, default: on}
      - {name: range, type: number, ranges: [0.1, 1, 10], default: 10, autorange: autorange}
      - {name: aperture, type: number, minimum: 1.0e-4, maximum: 1, default: 0.1, step: 2.000003012e-5}
      - {name: bandwidth, type: number, ranges: [3, 20, 200], default: 20}
    inputs:
      - {name: input}
    commands:
      - {header: "[SENSe:]FUNCtion", action: set_property, property: function}
      - {header: "[SENSe:]FUNCtion?", action: query_property, property: function}
      - {header: "CONFigure:VOLTage", action: set_fixed, property: function, value: "VOLTage[:DC]"}
      - {header: "CONFigure?", action: query_configuration, property: function}
      - {header: "RANGe", action: set_property, property: range}
      - {header: "RANGe?", action: query_property, property: range}
      - {header: "RANGe:AUTO", action: set_property, property: autorange}
      - {header: "RANGe:AUTO?", action: query_property, property: autorange}
      - {header: "APERture", action: set_property, property: aperture}
      - {header: "APERture?", action: query_property, property: aperture}
      - {header: "BANDwidth", action: set_property, property: bandwidth}
      - {header: "BANDwidth?", action: query_property, property: bandwidth}
      - {header: "READ?", action: query_input, reading: input, range: range}
)";

BenchModel fidelity_bench() { return bench_of_text(bench_text, "fidelity.yaml"); }

const std::string data_type = "-104,\"Data type error\"";
const std::string illegal = "-224,\"Illegal parameter value\"";

using Step = MessageStep;
using Case = Conversation;

void run(const Case& c) { run_conversation(fidelity_bench(), c); }

TEST(InstrumentFidelity, NumbersInTheFormatOfTheInstrumentOrOfTheProperty) {
    const Case cases[] = {
        {"the instrument's format: a sign, eight digits and a three-digit exponent",
         {{smu, "SOUR:FUNC CURR;RANG 1e-3;RANG?", {"+1.00000000E-003"}},
          {smu, "SOUR:LEV 0;LEV?", {"+0.00000000E+000"}}}},
        {"a property's own fixed decimals",
         {{smu, "SOUR:RANG 2;RANG?", {"2.00"}}, {smu, "SOUR:RANG 0.2;RANG?", {"0.20"}}}},
        {"engineering notation to the resolution of the present range",
         {{smu, "SOUR:LEV 1.111;LEV?", {"+1.1110E+0"}},
          {smu, "SOUR:RANG 2;LEV?", {"+1.11100E+0"}},
          {smu, "SOUR:LEV -0.5;LEV?", {"-500.00E-3"}}}},
        {"readings of the meter in its default format", {{dmm, "READ?", {"0.000000E+00"}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(InstrumentFidelity, ChoicesAsStringDataOfSeveralLevels) {
    const Case cases[] = {
        {"a string in either quotes, any case, short or long form, optional node left out",
         {{dmm, "FUNC 'curr'", {}},
          {dmm, "FUNC?", {"\"CURR\""}},
          {dmm, "FUNC \"Voltage:AC\";FUNC?", {"\"VOLT:AC\""}},
          {dmm, "FUNC 'VOLT:DC';FUNC?", {"\"VOLT\""}}}},
        {"string data where a string is wanted, character data elsewhere",
         {{dmm, "FUNC CURR;FUNC?", {"\"VOLT\""}, {data_type}},
          {smu, "SOUR:FUNC 'CURR'", {}, {data_type}}}},
        {"a choice no choice matches",
         {{dmm, "FUNC 'VOLT:RMS'", {}, {illegal}}, {dmm, "FUNC 'AC'", {}, {illegal}}}},
        {"CONFigure? gives the choice unquoted inside its string",
         {{dmm, "FUNC 'CURR';CONF:VOLT;:CONF?", {"\"VOLT\""}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(InstrumentFidelity, ListsOfChoices) {
    const Case cases[] = {
        {"turned on and off, replied in the order of the choices, every node",
         {{smu, "FUNC:ON?", {"\"\""}},
          {smu, "FUNC:ON 'CURR';:FUNC:ON 'VOLT';:FUNC:ON?", {"\"VOLT:DC\",\"CURR:DC\""}},
          {smu, "FUNC:OFF 'VOLT:DC','RES';:FUNC:ON?", {"\"CURR:DC\""}},
          {smu, "FUNC:SET 'RES','VOLT';:FUNC:ON?", {"\"VOLT:DC\",\"RES\""}}}},
        {"one at a time while concurrent measurements are off",
         {{smu, "FUNC:CONC OFF;:FUNC:ON 'CURR';:FUNC:ON 'VOLT';:FUNC:ON?", {"\"VOLT:DC\""}},
          {smu, "FUNC:ON 'RES','CURR';:FUNC:ON?", {"\"CURR:DC\""}}}},
        {"a list given a wrong choice changes nothing",
         {{smu, "FUNC:ON 'CURR','TEMP';:FUNC:ON?", {"\"\""}, {illegal}},
          {smu, "FUNC:ON;:FUNC:ON?", {"\"\""}, {"-109,\"Missing parameter\""}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(InstrumentFidelity, SettingsCoupledToEachOther) {
    const Case cases[] = {
        {"an explicit range turns RANGe:AUTO off, AUTO turns it on, as does RANGe:AUTO ON",
         {{dmm, "RANG:AUTO?", {"1"}},
          {dmm, "RANG 1;RANG:AUTO?;:RANG?", {"0;1.000000E+00"}},
          {dmm, "RANG AUTO;RANG:AUTO?", {"1"}},
          {dmm, "RANG MIN;RANG:AUTO?", {"0"}},
          {dmm, "RANG:AUTO ON;:RANG?;:READ?;:RANG?", {"1.000000E-01;0.000000E+00;1.000000E-01"}},
          {dmm, "RANG 5;RANG:AUTO?;*RST;:RANG:AUTO?;:RANG?", {"0;1;1.000000E+01"}}}},
        {"a per_choice setting follows the function sourced",
         {{smu, "SOUR:FUNC VOLT;RANG 2;FUNC CURR;RANG 1e-3;RANG?", {"+1.00000000E-003"}},
          {smu, "SOUR:FUNC VOLT;RANG?", {"2.00"}}}},
        {"a setting read back as its step holds it, judged against the limits after",
         {{dmm, "APER 0.5;APER?", {"5.000008E-01"}},
          {dmm, "APER 1.000005;APER?", {"5.000008E-01"}, {"-222,\"Data out of range\""}}}},
        {"discrete values taken as ranges are: the smallest that holds the value",
         {{dmm, "BAND 150;BAND?", {"2.000000E+02"}}, {dmm, "BAND 3;BAND?", {"3.000000E+00"}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(InstrumentFidelity, NumberedHeaders) {
    const Case cases[] = {
        {"a header without its number means 1",
         {{smu, "OUTP ON;OUTP1?;OUTPUT1:STAT?", {"1;1"}},
          {smu, "SOUR1:FUNC CURR;:SOURCE:RANG 1e-3;:SOUR1:RANG?", {"+1.00000000E-003"}}}},
        {"another number is another instance", {{smu, "OUTP2 ON;OUTP2?;OUTP?", {"1;0"}}}},
        {"a number the instrument has not is -114, an unknown header -113 still",
         {{smu, "OUTP3 ON", {}, {"-114,\"Header suffix out of range\""}},
          {smu, "SOUR2:FUNC CURR", {}, {"-114,\"Header suffix out of range\""}},
          {smu, "OUTQ2 ON", {}, {"-113,\"Undefined header\""}}}},
        {"built-in commands take a numeric suffix 1 as well",
         {{smu, "SYST1:ERR?", {"0,\"No error\""}}}},
    };
    for (const Case& c : cases) run(c);
}

std::string diagnostics_of(const std::string& properties, const std::string& commands = "") {
    const std::string text =
        "version: 1\ninstruments:\n  - name: i\n    address: 3\n    identity: I\n"
        "    properties:\n" +
        properties + (commands.empty() ? "" : "    commands:\n" + commands);
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    std::string joined;
    for (const BenchDiagnostic& d : parsed.diagnostics) joined += d.text() + "\n";
    return joined;
}

TEST(InstrumentFidelity, FaultsOfTheNewKeysAtTheirKeys) {
    const struct {
        std::string properties;
        std::string commands;
        std::string_view expected;
    } cases[] = {
        {"      - {name: v, type: number, minimum: 0, maximum: 1, format: {digits: 16, "
         "exponent_digits: 4, resolution: r}}\n",
         "",
         "b.yaml:7: instruments[0].properties[0].format.digits: a format has 0 to 12 digits\n"
         "b.yaml:7: instruments[0].properties[0].format.exponent_digits: an exponent has 1 to 3 "
         "digits\n"
         "b.yaml:7: instruments[0].properties[0].format.resolution: the instrument has no "
         "property r\n"},
        {"      - {name: r, type: number, ranges: [1, 10], resolutions: [0.1], autorange: r}\n", "",
         "b.yaml:7: instruments[0].properties[0].resolutions: a range has one resolution: 2 of "
         "them\n"
         "b.yaml:7: instruments[0].properties[0].autorange: property r is no boolean property\n"},
        {"      - {name: c, type: choice, choices: [VOLTage, \"VOLTage[:DC]\", \"CURR?\"]}\n", "",
         "b.yaml:7: instruments[0].properties[0].choices[1]: a text that names choice VOLTage "
         "names this one too\n"
         "b.yaml:7: instruments[0].properties[0].choices[2]: a choice is mnemonics, with no '*' "
         "or '?'\n"},
        {"      - {name: l, type: choice, list: true, choices: [A, B], default: [C], "
         "concurrent: x}\n",
         "",
         "b.yaml:7: instruments[0].properties[0].data: a list of choices is replied as a list of "
         "strings: data: string\n"
         "b.yaml:7: instruments[0].properties[0].default[0]: the default is none of the choices\n"
         "b.yaml:7: instruments[0].properties[0].concurrent: the instrument has no property x\n"},
        {"      - {name: f, type: choice, choices: [A, B]}\n"
         "      - {name: p, per_choice: {choice: f, properties: [p]}}\n",
         "",
         "b.yaml:8: instruments[0].properties[1].per_choice.properties: property f has 2 "
         "choices, one property each\n"
         "b.yaml:8: instruments[0].properties[1].per_choice.properties[0]: property p is a "
         "per_choice property too\n"},
        {"      - {name: p, per_choice: {choice: f, properties: []}, type: number, unit: V}\n", "",
         "b.yaml:7: instruments[0].properties[0].type: only a property without per_choice has "
         "this key\n"
         "b.yaml:7: instruments[0].properties[0].unit: only a property with a value has this "
         "key\n"
         "b.yaml:7: instruments[0].properties[0].per_choice.choice: the instrument has no "
         "property f\n"},
        {"      - {name: v, type: number, ranges: [1], step: 0.1, data: string}\n", "",
         "b.yaml:7: instruments[0].properties[0].data: only a choice property has this key\n"
         "b.yaml:7: instruments[0].properties[0].step: only a property without ranges has this "
         "key\n"},
        {"      - {name: v, type: number, minimum: 0, maximum: 1}\n",
         "      - {header: \"A\", action: add_choices, property: v}\n"
         "      - {header: \"OUTPut[2]\", action: set_property, property: v}\n",
         "b.yaml:9: instruments[0].commands[0].property: an add_choices command works on a "
         "choice_list property\n"
         "b.yaml:10: instruments[0].commands[1].header: a numeric suffix in brackets, which a "
         "header may leave out, is 1: OUTPut[2]\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnostics_of(c.properties, c.commands), c.expected) << c.properties;
}

TEST(InstrumentFidelity, NumberTexts) {
    using enum Notation;
    const struct {
        NumberFormat format;
        double value;
        std::optional<double> resolution;
        std::string_view text;
    } cases[] = {
        {{scientific, 8, true, 3}, 1e-6, std::nullopt, "+1.00000000E-006"},
        {{scientific, 8, true, 3}, -2.5e123, std::nullopt, "-2.50000000E+123"},
        {{scientific, 2, false, 1}, 3.3, std::nullopt, "3.30E+0"},
        {{fixed, 2, false, 2}, 210, std::nullopt, "210.00"},
        {{engineering, 0, false, 1}, 10e-3, std::nullopt, "10E-3"},
        {{engineering, 0, false, 1}, 30, std::nullopt, "30E+0"},
        {{engineering, 0, false, 1}, 999.7, std::nullopt, "1E+3"},
        {{engineering, 3, true, 2}, -0.0004, std::nullopt, "-400.000E-06"},
        {{engineering, {}, true, 1}, 1.111, 1e-3, "+1.111E+0"},
        {{engineering, {}, true, 1}, 0.0, 1e-3, "+0.000E+0"},
        {{scientific, {}, false, 2}, 9.9996, 1e-3, "1.0000E+01"},
        {{scientific, 8, true, 2}, -0.0, std::nullopt, "+0.00000000E+00"},
        {{fixed, {}, false, 2}, 1.5, 5e-3, "1.500"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_text(c.value, c.format, c.resolution), c.text);
    // Where printf can write a format, number_text writes what it does.
    for (const double value : {1e-6, -3.90505498e-07, 0.5000007530000001, 123456.0, 9.995}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%+.8E", value);
        EXPECT_EQ(number_text(value, {scientific, 8, true, 2}), expected);
        std::snprintf(expected, sizeof expected, "%.2f", value);
        EXPECT_EQ(number_text(value, {fixed, 2, false, 2}), expected);
    }
}

}  // namespace
}  // namespace benchrig::sim::test
