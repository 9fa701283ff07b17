// Dialogues: fixed exchanges of a bench model, matched by SCPI header
// pattern and exact parameter text, in messages of their own or among
// other units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

BenchModel bench_with_dialogues() {
    BenchModel bench = default_bench();
    supply(bench).dialogues = {
        {"SYSTem:BEEPer:STATe?", "1"},
        {"TRIGger[:SEQuence]:SOURce BUS", ""},
        {"TRIGger[:SEQuence]:SOURce IMMediate", ""},
        {"TRIGger[:SEQuence]:SOURce?", "BUS"},
        {"CALibration:DATA 1,\"two\"", "stored"},
        {"DIAGnostic:DUMP?", "a\nb"},
    };
    return bench;
}

TEST(Dialogues, MatchLikeCommandsAndQueueTheirReplies) {
    struct Case {
        const char* what;
        std::string message;
        std::vector<std::string> replies;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"short form", "SYST:BEEP:STAT?", {"1"}, {}},
        {"long form, lower case", "system:beeper:state?", {"1"}, {}},
        {"short and long mixed", "SYSTEM:BEEP:STATE?", {"1"}, {}},
        {"optional node left out", "TRIG:SOUR BUS", {}, {}},
        {"optional node given, parameter in another case", "TRIG:SEQ:SOUR bus", {}, {}},
        {"blanks around the parameter", "TRIG:SOUR   BUS  ", {}, {}},
        {"second parameter text of one header", "TRIGGER:SOURCE IMMEDIATE", {}, {}},
        {"several parameters, quoted text", "CAL:DATA 1, \"TWO\"", {"stored"}, {}},
        {"fixed reply to a query", "TRIG:SOUR?", {"BUS"}, {}},
        {"a reply may hold a line feed", "DIAG:DUMP?", {"a\nb"}, {}},
        {"among other units, with the compound path",
         "*OPC?;TRIG:SOUR BUS;SOUR?;*TST?",
         {"1;BUS;0"},
         {}},
        {"a parameter text no dialogue has",
         "TRIG:SOUR EXT",
         {},
         {"-224,\"Illegal parameter value\""}},
        {"a short form is not the fixed text",
         "TRIG:SOUR IMM",
         {},
         {"-224,\"Illegal parameter value\""}},
        {"parameter missing", "TRIG:SOUR", {}, {"-109,\"Missing parameter\""}},
        {"parameter where none is taken",
         "SYST:BEEP:STAT? 1",
         {},
         {"-108,\"Parameter not allowed\""}},
        {"a header that is only part of one", "SYST:BEEP?", {}, {"-113,\"Undefined header\""}},
        {"a query form the model lacks", "CAL:DATA?", {}, {"-113,\"Undefined header\""}},
    };
    for (const Case& c : cases) {
        SimulatedGpibBus bus(bench_with_dialogues());
        send(bus, supply_address, c.message);
        EXPECT_EQ(replies(bus, supply_address), c.replies) << c.what;
        EXPECT_EQ(errors(bus, supply_address), c.errors) << c.what;
    }
}

TEST(Dialogues, LeaveTheModelsCommandsAsTheyWere) {
    SimulatedGpibBus bus(bench_with_dialogues());
    send(bus, supply_address, "VOLT 4;TRIG:SOUR BUS;:VOLT?");
    EXPECT_EQ(replies(bus, supply_address), std::vector<std::string>{"4.000000E+00"});
    EXPECT_TRUE(errors(bus, supply_address).empty());
}

}  // namespace
}  // namespace benchrig::sim::test
