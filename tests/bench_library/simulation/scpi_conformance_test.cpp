// What simulated instruments answer to the program messages real SCPI
// instruments take: numeric parameters with suffix units and multipliers,
// MINimum/MAXimum/DEFault, decimal data rounded where a whole number is
// wanted, the STATus registers and their summary bits in *STB?, and a
// meter's ranges, resolution, configuration query and sample count. Each
// case runs on a fresh bench read from the file below; each step's replies
// and the error queue it leaves are checked, oldest error first.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_file/bench_file.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

constexpr int psu = 5;
constexpr int dmm = 22;

constexpr std::string_view bench_text = R"(version: 1
instruments:
  - name: psu
    address: 5
    identity: T,PSU,1,1
    properties:
      - {name: voltage, type: number, minimum: -300, maximum: 300, unit: V}
      - {name: current, type: number, minimum: 0, maximum: 5, default: 1, unit: A}
      - {name: resistance, type: number, minimum: 0.1, maximum: 1.0e7, default: 10, unit: OHM}
      - {name: frequency, type: number, minimum: 1, maximum: 1.0e9, default: 1000, unit: HZ}
      - {name: count, type: integer, minimum: 0, maximum: 100, default: 4}
      - {name: output, type: boolean}
    signals:
      - {name: out, kind: gated_property, property: voltage, gate: output}
    commands:
      - {header: "VOLTage", action: set_property, property: voltage}
      - {header: "VOLTage?", action: query_property, property: voltage}
      - {header: "CURRent", action: set_property, property: current}
      - {header: "CURRent?", action: query_property, property: current}
      - {header: "RESistance", action: set_property, property: resistance}
      - {header: "RESistance?", action: query_property, property: resistance}
      - {header: "FREQuency", action: set_property, property: frequency}
      - {header: "FREQuency?", action: query_property, property: frequency}
      - {header: "COUNt", action: set_property, property: count}
      - {header: "COUNt?", action: query_property, property: count}
      - {header: "OUTPut", action: set_property, property: output}
      - {header: "OUTPut?", action: query_property, property: output}
  - name: dmm
    address: 22
    identity: T,DMM,2,1
    properties:
      - {name: function, type: choice, choices: [VOLTage, CURRent]}
      - {name: range, type: number, unit: V, ranges: [0.1, 1, 10, 100], default: 10}
      - {name: resolution, type: number, unit: V, minimum: 1.0e-6, maximum: 1, default: 1.0e-5}
      - {name: samples, type: integer, minimum: 1, maximum: 20, default: 1}
    inputs:
      - {name: input}
    commands:
      - header: "CONFigure:VOLTage[:DC]"
        action: set_fixed
        property: function
        value: VOLTage
        parameters: [range, resolution]
      - {header: "CONFigure:CURRent[:DC]", action: set_fixed, property: function, value: CURRent}
      - {header: "CONFigure?", action: query_configuration, property: function}
      - header: "MEASure:VOLTage[:DC]?"
        action: query_input
        reading: input
        also_sets: {property: function, to: VOLTage}
        parameters: [range, resolution]
        range: range
      - {header: "READ?", action: query_input, reading: input, range: range, samples: samples}
      - {header: "VOLTage:RANGe", action: set_property, property: range}
      - {header: "VOLTage:RANGe?", action: query_property, property: range}
      - {header: "SAMPle:COUNt", action: set_property, property: samples}
      - {header: "SAMPle:COUNt?", action: query_property, property: samples}
connections:
  - {from: psu.out, to: dmm.input}
)";

BenchModel conformance_bench() { return bench_of_text(bench_text, "conformance.yaml"); }

const std::string out_of_range = "-222,\"Data out of range\"";
const std::string invalid_suffix = "-131,\"Invalid suffix\"";
const std::string suffix_not_allowed = "-138,\"Suffix not allowed\"";
const std::string overload = "9.900000E+37";

using Step = MessageStep;
using Case = Conversation;

void run(const Case& c) { run_conversation(conformance_bench(), c); }

TEST(ScpiConformance, SuffixUnitsAndMultipliers) {
    const Case cases[] = {
        {"millivolts apart from the number", {{psu, "VOLT 500 mV;VOLT?", {"5.000000E-01"}}}},
        {"the unit written on the number", {{psu, "VOLT 3.3V;VOLT?", {"3.300000E+00"}}}},
        {"a multiplied value is rounded once", {{psu, "VOLT 3.3 mV;VOLT?", {"3.300000E-03"}}}},
        {"kilo", {{psu, "VOLT 0.002 KV;VOLT?", {"2.000000E+00"}}}},
        {"case does not matter: MA is milliamperes",
         {{psu, "CURR 100 MA;CURR?", {"1.000000E-01"}},
          {psu, "CURR 250 ua;CURR?", {"2.500000E-04"}}}},
        {"mega is MA before a unit, MAA for amperes", {{psu, "CURR 1 MAA", {}, {out_of_range}}}},
        {"before OHM and HZ, M is mega",
         {{psu, "RES 2 MOHM;RES?", {"2.000000E+06"}},
          {psu, "RES 4.7 kohm;RES?", {"4.700000E+03"}},
          {psu, "RES 5 mOhm;RES?", {"5.000000E+06"}},
          {psu, "FREQ 1 MHZ;FREQ?", {"1.000000E+06"}},
          {psu, "FREQ 0.5 GHZ;FREQ?", {"5.000000E+08"}},
          {psu, "FREQ 10 KHZ;FREQ?", {"1.000000E+04"}}}},
        {"an exponent with blanks, then a suffix", {{psu, "VOLT 1 E 1 V;VOLT?", {"1.000000E+01"}}}},
        {"an exponent and a multiplier", {{psu, "VOLT 2e1mV;VOLT?", {"2.000000E-02"}}}},
        {"an E without digits starts the suffix: exa", {{psu, "VOLT 1 EXV", {}, {out_of_range}}}},
        {"a multiplied value beyond the limits is refused, not clamped",
         {{psu, "VOLT 2;VOLT 2 KV;VOLT?", {"2.000000E+00"}, {out_of_range}}}},
        {"another quantity's unit", {{psu, "VOLT 5 A;VOLT?", {"0.000000E+00"}, {invalid_suffix}}}},
        {"no such multiplier", {{psu, "VOLT 5 XV", {}, {invalid_suffix}}}},
        {"a suffix over 12 characters",
         {{psu, "VOLT 5 VOLTSANDVOLTS", {}, {"-134,\"Suffix too long\""}}}},
        {"a property without a unit takes no suffix",
         {{psu, "COUN 3 V;COUN?", {"4"}, {suffix_not_allowed}}}},
        {"a boolean takes none", {{psu, "OUTP 1 V", {}, {suffix_not_allowed}}}},
        {"the errors of one message in their order",
         {{psu,
           "VOLT 5 A;VOLT 999;*ESE 256;VOLT 1 mV;VOLT?",
           {"1.000000E-03"},
           {invalid_suffix, out_of_range, out_of_range}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ScpiConformance, MinimumMaximumAndDefault) {
    const Case cases[] = {
        {"setting each",
         {{psu,
           "VOLT MAX;VOLT?;VOLT MIN;VOLT?;VOLT DEF;VOLT?",
           {"3.000000E+02;-3.000000E+02;0.000000E+00"}}}},
        {"querying each, the setting kept",
         {{psu,
           "VOLT 2;VOLT? MAX;VOLT? minimum;CURR? DEF;VOLT?",
           {"3.000000E+02;-3.000000E+02;1.000000E+00;2.000000E+00"}}}},
        {"an integer's limits reply as integers",
         {{psu, "COUN? MAX;COUN? MIN;COUN? DEF", {"100;0;4"}}}},
        {"a ranged property's are its ranges",
         {{dmm, "VOLT:RANG? MIN;RANG? MAX;RANG? DEF", {"1.000000E-01;1.000000E+02;1.000000E+01"}}}},
        {"a query takes only the keywords",
         {{psu, "VOLT? 3", {}, {"-224,\"Illegal parameter value\""}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ScpiConformance, DecimalDataIsRoundedWhereAWholeNumberIsWanted) {
    const Case cases[] = {
        {"*ESE and *SRE", {{psu, "*ESE 1.5;*ESE?;*SRE 32.4;*SRE?", {"2;32"}}}},
        {"halves away from zero", {{psu, "*ESE 2.5;*ESE?;*ESE -0.4;*ESE?", {"3;0"}}}},
        {"the range is judged after rounding",
         {{psu, "*ESE 255.4;*ESE?", {"255"}}, {psu, "*ESE 255.5;*ESE?", {"255"}, {out_of_range}}}},
        {"an exponent form", {{psu, "*SRE 1.6E1;*SRE?", {"16"}}}},
        {"a mask takes no suffix", {{psu, "*ESE 4 V", {}, {suffix_not_allowed}}}},
        {"an integer property",
         {{psu, "COUN 2.5;COUN?;COUN 7.49;COUN?", {"3;7"}},
          {psu, "COUN 100.5;COUN?", {"7"}, {out_of_range}}}},
        {"a boolean: rounded, anything but 0 is ON",
         {{psu,
           "OUTP 0.4;OUTP?;OUTP 0.6;OUTP?;OUTP 0;OUTP 2;OUTP?;OUTP 0;OUTP -1;OUTP?",
           {"0;1;1;1"}}}},
        {"a word is still no number", {{psu, "OUTP maybe", {}, {"-104,\"Data type error\""}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ScpiConformance, StatusRegisters) {
    const Case cases[] = {
        {"at power-on: nothing enabled, every rising condition an event",
         {{psu, "STAT:OPER?;:STAT:OPER:COND?;ENAB?;PTR?;NTR?", {"0;0;0;32767;0"}},
          {psu, "STAT:QUES?;QUES:COND?;ENAB?;PTR?;NTR?", {"0;0;0;32767;0"}}}},
        {"long forms, masks set and read, on the compound path",
         {{psu, "STATUS:QUESTIONABLE:ENABLE 512;PTRANSITION 1;NTRANSITION 2", {}},
          {psu, "STAT:QUES:ENAB?;PTR?;NTR?", {"512;1;2"}}}},
        {"bit 15 is not used", {{psu, "STAT:OPER:ENAB 65535;ENAB?", {"32767"}}}},
        {"masks are rounded and judged like *ESE's",
         {{psu, "STAT:QUES:ENAB 1.5;ENAB?", {"2"}},
          {psu, "STAT:QUES:ENAB 65536", {}, {out_of_range}},
          {psu, "STAT:QUES:ENAB -1", {}, {out_of_range}},
          {psu, "STAT:QUES:ENAB", {}, {"-109,\"Missing parameter\""}},
          {psu, "STAT:QUES? 1", {}, {"-108,\"Parameter not allowed\""}}}},
        {"STAT:PRES sets the masks and filters back",
         {{psu, "STAT:QUES:ENAB 7;PTR 0;NTR 7;:STAT:OPER:ENAB 9;:STAT:PRES", {}},
          {psu, "STAT:QUES:ENAB?;PTR?;NTR?;:STAT:OPER:ENAB?", {"0;32767;0;0"}}}},
        {"*RST and *CLS keep the masks",
         {{psu, "STAT:QUES:ENAB 3;*RST;*CLS;:STAT:QUES:ENAB?", {"3"}}}},
        {"nothing the simulation does runs on, so no operation condition is ever set",
         {{psu, "STAT:OPER:ENAB 32767;*OPC;:STAT:OPER:COND?;:STAT:OPER?;*STB?", {"0;0;16"}}}},
        {"an overload: its condition, a latched event and the summary bit",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm, "CONF:VOLT 10;:READ?;:STAT:QUES:COND?", {overload + ";1"}},
          {dmm, "*STB?", {"0"}},
          {dmm, "STAT:QUES:ENAB 1;*STB?", {"8"}},
          {dmm, "STAT:QUES?;QUES?;*STB?", {"1;0;16"}}}},
        {"the condition follows the readings; the event stays until read",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm, "CONF:VOLT 10;:READ?", {overload}},
          {dmm, "CONF:VOLT 100;:READ?;:STAT:QUES:COND?;:STAT:QUES?", {"1.200000E+01;0;1"}}}},
        {"a negative filter makes the fall the event",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm, "STAT:QUES:PTR 0;NTR 1;:CONF:VOLT 10;:READ?;:STAT:QUES?", {overload + ";0"}},
          {dmm, "CONF:VOLT 100;:READ?;:STAT:QUES?", {"1.200000E+01;1"}}}},
        {"*CLS clears the event, not the condition",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm, "CONF:VOLT 10;:READ?;*CLS;:STAT:QUES?;QUES:COND?", {overload + ";0;1"}}}},
        {"a summary bit can request service",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm,
           "*SRE 8;:STAT:QUES:ENAB 1;:CONF:VOLT 1;:READ?;*STB?",
           {overload + ";" + std::to_string(8 | 16 | 64)}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ScpiConformance, MeasurementRangesResolutionAndConfiguration) {
    const std::string at_power_on = "\"VOLT 1.000000E+01,1.000000E-05\"";
    const Case cases[] = {
        {"the configuration at power-on", {{dmm, "CONF?", {at_power_on}}}},
        {"range and resolution given",
         {{dmm, "CONF:VOLT:DC 10,0.001;:CONF?", {"\"VOLT 1.000000E+01,1.000000E-03\""}}}},
        {"a range asked for selects the smallest that holds it",
         {{dmm, "CONF:VOLT 12;:CONF?", {"\"VOLT 1.000000E+02,1.000000E-05\""}},
          {dmm, "CONF:VOLT 500 mV;:CONF?", {"\"VOLT 1.000000E+00,1.000000E-05\""}},
          {dmm, "CONF:VOLT -5;:CONF?", {"\"VOLT 1.000000E+01,1.000000E-05\""}}}},
        {"MIN and MAX of each",
         {{dmm, "CONF:VOLT MIN,MAX;:CONF?", {"\"VOLT 1.000000E-01,1.000000E+00\""}}}},
        {"beyond the top range: refused, nothing of the command set",
         {{dmm, "CONF:VOLT 1,0.001", {}},
          {dmm,
           "CONF:VOLT 1000,0.01;:CONF?",
           {"\"VOLT 1.000000E+00,1.000000E-03\""},
           {out_of_range}}}},
        {"a resolution the meter cannot do",
         {{dmm, "CONF:VOLT 10,2;:CONF?", {at_power_on}, {out_of_range}}}},
        {"a third parameter",
         {{dmm, "CONF:VOLT 10,0.001,3", {}, {"-108,\"Parameter not allowed\""}}}},
        {"another quantity's unit", {{dmm, "CONF:VOLT 10 A", {}, {invalid_suffix}}}},
        {"left out, each goes back to its default",
         {{dmm, "CONF:VOLT 1,0.001;:CONF:VOLT;:CONF?", {at_power_on}}}},
        {"a function configured without parameters", {{dmm, "CONF:CURR;:CONF?", {"\"CURR\""}}}},
        {"MEASure? with a range holding the reading",
         {{psu, "VOLT 3.3;OUTP ON", {}}, {dmm, "MEAS:VOLT:DC? 10", {"3.300000E+00"}}}},
        {"MEASure? on a range below the reading: overload",
         {{psu, "VOLT 3.3;OUTP ON", {}},
          {dmm, "MEAS:VOLT:DC? 1;:CONF?", {overload + ";\"VOLT 1.000000E+00,1.000000E-05\""}}}},
        {"a negative overload",
         {{psu, "VOLT -3.3;OUTP ON", {}}, {dmm, "MEAS:VOLT? 1", {"-" + overload}}}},
        {"AUTO: the reading selects the range, and CONF? shows it",
         {{psu, "VOLT 30;OUTP ON", {}},
          {dmm, "MEAS:VOLT:DC? AUTO;:CONF?", {"3.000000E+01;\"VOLT 1.000000E+02,1.000000E-05\""}}}},
        {"without a range MEASure? autoranges",
         {{psu, "VOLT 0.05;OUTP ON", {}},
          {dmm,
           "CONF:VOLT 100;:MEAS:VOLT?;:CONF?",
           {"5.000000E-02;\"VOLT 1.000000E-01,1.000000E-05\""}}}},
        {"beyond the top range autoranging reads overload",
         {{psu, "VOLT 150;OUTP ON", {}}, {dmm, "READ?;:VOLT:RANG?", {overload + ";1.000000E+02"}}}},
        {"a range property set on its own",
         {{dmm, "VOLT:RANG 0.5;RANG?", {"1.000000E+00"}},
          {dmm, "VOLT:RANG 101", {}, {out_of_range}},
          {dmm, "VOLT:RANG AUTO;RANG?", {"1.000000E+00"}}}},
        {"*RST autoranges again from the default range",
         {{psu, "VOLT 3.3;OUTP ON", {}},
          {dmm, "CONF:VOLT 1,0.001;*RST;:READ?;:CONF?", {"3.300000E+00;" + at_power_on}}}},
    };
    for (const Case& c : cases) run(c);
}

TEST(ScpiConformance, SampleCounts) {
    const Case cases[] = {
        {"one reading by default", {{psu, "VOLT 2;OUTP ON", {}}, {dmm, "READ?", {"2.000000E+00"}}}},
        {"several readings in one reply",
         {{psu, "VOLT 2;OUTP ON", {}},
          {dmm, "SAMP:COUN 3;:READ?", {"2.000000E+00,2.000000E+00,2.000000E+00"}}}},
        {"a decimal count is rounded", {{dmm, "SAMP:COUN 2.6;COUN?", {"3"}}}},
        {"within the model's limits",
         {{dmm, "SAMP:COUN 0", {}, {out_of_range}},
          {dmm, "SAMP:COUN 21", {}, {out_of_range}},
          {dmm, "SAMP:COUN MAX;COUN?", {"20"}}}},
        {"each reading goes through the range",
         {{psu, "VOLT 12;OUTP ON", {}},
          {dmm, "SAMP:COUN 2;:CONF:VOLT 10;:READ?", {overload + "," + overload}}}},
    };
    for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace benchrig::sim::test
