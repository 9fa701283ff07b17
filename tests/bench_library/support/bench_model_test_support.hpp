// Helpers for tests that build the simulated bench from a changed copy of
// the default bench model and talk to its GPIB bus directly.
#ifndef BENCHRIG_TESTS_BENCH_MODEL_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_BENCH_MODEL_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "model/bench_model.hpp"

namespace benchrig::sim::test {

inline constexpr int supply_address = default_supply_address;

// The supply's model in `bench`, the first instrument of the default bench.
inline InstrumentModel& supply(BenchModel& bench) { return bench.instruments.at(0).model; }

inline void send(SimulatedGpibBus& bus, int address, std::string_view text) {
    ASSERT_EQ(bus.write(address, text).result, static_cast<int>(text.size())) << text;
}

// Every reply queued at `address`, oldest first. Reads take the default
// timeout, so a delayed reply is handed over with its wait owed, which the
// bus leaves to its caller.
inline std::vector<std::string> replies(SimulatedGpibBus& bus, int address) {
    std::vector<std::string> texts;
    while (bus.has_reply(address)) {
        const GpibTransfer read = bus.read(address, BENCHRIG_GPIB_REPLY_CAPACITY - 1);
        EXPECT_GE(read.result, 0) << "a queued reply could not be read";
        if (read.result < 0) break;
        texts.push_back(read.data);
    }
    return texts;
}

// The instrument's error queue, oldest first, up to "No error", which is left out.
inline std::vector<std::string> errors(SimulatedGpibBus& bus, int address) {
    std::vector<std::string> queued;
    for (int guard = 0; guard < 64; ++guard) {
        send(bus, address, "SYST:ERR?");
        const std::vector<std::string> reply = replies(bus, address);
        if (reply.size() != 1 || reply.front() == "0,\"No error\"") break;
        queued.push_back(reply.front());
    }
    return queued;
}

// The model of a bench file's text, which the test means to load: each
// diagnostic fails the test.
inline BenchModel bench_of_text(std::string_view text, const std::string& name) {
    const ParsedBench parsed = parse_bench(text, name);
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    return parsed.model.value_or(BenchModel{});
}

// A step of a conversation with a bench's instruments: a message to one,
// the replies it queues and the errors it leaves, oldest first.
struct MessageStep {
    int address;
    std::string message;
    std::vector<std::string> replies;
    std::vector<std::string> errors{};
};

struct Conversation {
    const char* what;
    std::vector<MessageStep> steps;
};

// The case's steps, in order, on a fresh bus of `bench`: each message
// unit's reply, joined by ';' as one response, and the error queue after.
inline void run_conversation(const BenchModel& bench, const Conversation& c) {
    SimulatedGpibBus bus(bench);
    for (const MessageStep& step : c.steps) {
        SCOPED_TRACE(std::string(c.what) + ": " + step.message);
        send(bus, step.address, step.message);
        EXPECT_EQ(replies(bus, step.address), step.replies);
        EXPECT_EQ(errors(bus, step.address), step.errors);
    }
}

}  // namespace benchrig::sim::test

#endif
