// Message terminators: the instrument's input terminator splits and ends
// the messages of a write, its output terminator ends each reply it sends,
// and the bus hands replies on without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/simulation/simulated_instrument.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

class NoTerminals final : public Terminals {
  public:
    double signal(std::size_t) override { return 0.0; }
    double input(std::size_t) override { return 0.0; }
};

InstrumentModel with_terminators(std::string input, std::string output) {
    BenchModel bench = default_bench();
    InstrumentModel model = supply(bench);
    model.input_terminator = std::move(input);
    model.output_terminator = std::move(output);
    return model;
}

TEST(Terminators, SplitMessagesAndEndReplies) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string transfer;
        std::vector<std::string> sent;  // each read's bytes as the instrument sends them
        std::size_t errors;
    };
    const Case cases[] = {
        {"CR LF in and out", "\r\n", "\r\n", "*OPC?\r\n*TST?\r\n", {"1\r\n", "0\r\n"}, 0},
        {"last message needs no terminator",
         "\r\n",
         "\r\n",
         "*OPC?\r\n*TST?",
         {"1\r\n", "0\r\n"},
         0},
        {"a lone LF is no CR LF terminator", "\r\n", "\n", "*OPC?\n*TST?", {}, 1},
        {"LF accepts CR LF, as before", "\n", "\n", "*OPC?\r\n*TST?\n", {"1\n", "0\n"}, 0},
        {"CR alone", "\r", "\r", "*OPC?\r*TST?\r", {"1\r", "0\r"}, 0},
        {"blank messages between terminators", "\r\n", "\n", "\r\n  \r\n*OPC?\r\n\r\n", {"1\n"}, 0},
        {"units of one message share one terminator",
         "\r\n",
         "\r\n",
         "*OPC?;*TST?\r\n",
         {"1;0\r\n"},
         0},
        {"a multi-byte output terminator", "\n", "<END>", "*OPC?", {"1<END>"}, 0},
    };
    for (const Case& c : cases) {
        SimulatedInstrument instrument(with_terminators(c.input, c.output));
        std::vector<std::string> log;
        NoTerminals terminals;
        instrument.listen(c.transfer, terminals, log);
        EXPECT_EQ(log.size(), c.errors) << c.what;
        std::vector<std::string> sent;
        while (instrument.has_output()) {
            const auto bytes = instrument.talk(BENCHRIG_GPIB_REPLY_CAPACITY - 1, log);
            ASSERT_TRUE(bytes) << c.what;
            EXPECT_TRUE(bytes->ends_response) << c.what;
            sent.push_back(bytes->bytes);
        }
        EXPECT_EQ(sent, c.sent) << c.what;
    }
}

TEST(Terminators, TheOutputTerminatorDoesNotCountAgainstTheReadLength) {
    SimulatedInstrument instrument(with_terminators("\n", "\r\n"));
    std::vector<std::string> log;
    NoTerminals terminals;
    instrument.listen("*IDN?", terminals, log);
    const std::string identity = instrument.model().identity;
    const auto first = instrument.talk(4, log);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, identity.substr(0, 4));
    EXPECT_FALSE(first->ends_response);
    const auto rest = instrument.talk(identity.size() - 4, log);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->bytes, identity.substr(4) + "\r\n");
    EXPECT_TRUE(rest->ends_response);
    EXPECT_TRUE(log.empty());
}

TEST(Terminators, TheBusHandsRepliesOnWithoutTheirTerminator) {
    for (const std::string output : {"\n", "\r\n", "\r"}) {
        BenchModel bench = default_bench();
        supply(bench).input_terminator = "\r\n";
        supply(bench).output_terminator = output;
        SimulatedGpibBus bus(bench);
        send(bus, supply_address, "VOLT 2.5\r\nVOLT?\r\n*IDN?");
        EXPECT_EQ(replies(bus, supply_address),
                  (std::vector<std::string>{"2.500000E+00", supply(bench).identity}))
            << "output terminator of " << output.size() << " bytes";
        EXPECT_TRUE(errors(bus, supply_address).empty());
    }
}

}  // namespace
}  // namespace benchrig::sim::test
