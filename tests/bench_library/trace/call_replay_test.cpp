// A trace played back: calls answered in order, the message for the first
// call that does not match or comes after the end, and traces that cannot
// be loaded.
#include "trace/call_replay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace benchrig_test {
namespace {

using benchrig::CallId;
using benchrig::CallRecord;
using benchrig::CallReplay;
using benchrig::TraceValue;

const std::string trace =
    "# benchrig trace 1\n"
    "2026-12-22T16:30:01.000001Z jtag_reset() = 0\n"
    "# a note between calls\n"
    "\n"
    "2026-12-22T16:30:01.000002Z gpib_query(5, \"*IDN?\", 5, out) = 28 "
    "reply=\"Benchrig,PS-3005,SIM0001,1.0\"\n"
    "2026-12-22T16:30:01.000003Z jtag_set_clock(1000000) = 1000000\n";

CallRecord reset() { return {CallId::jtag_reset, {}, 0, {}}; }

CallRecord query(int address) {
    return {CallId::gpib_query,
            {TraceValue::of_number(address), TraceValue::of_bytes("*IDN?"),
             TraceValue::of_number(5), TraceValue::out_buffer()},
            0,
            {}};
}

CallRecord clock(int hz) { return {CallId::jtag_set_clock, {TraceValue::of_number(hz)}, 0, {}}; }

TEST(CallReplay, MatchingCallsGetTheirRecordedResultsAndOutputs) {
    CallReplay replay("session.trace", trace);
    ASSERT_EQ(replay.load_failure(), "");
    const std::vector<std::pair<CallRecord, int>> calls = {
        {reset(), 0}, {query(5), 28}, {clock(1000000), 1000000}};
    for (const auto& [call, result] : calls) {
        const CallReplay::Answer answer = replay.next(call);
        ASSERT_NE(answer.recorded, nullptr);
        EXPECT_EQ(answer.diagnostic, "");
        EXPECT_EQ(answer.recorded->result, result);
    }
}

TEST(CallReplay, TheFirstCallOffTheTraceIsReportedOnceAndBreaksTheReplay) {
    struct Case {
        std::vector<CallRecord> calls;  // the last one leaves the trace
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {{reset(), query(22)},
         "benchrig: replay session.trace:5: the call does not match the trace; every later call "
         "fails\n"
         "  expected: gpib_query(5, \"*IDN?\", 5, out)\n"
         "  actual:   gpib_query(22, \"*IDN?\", 5, out)\n"},
        {{clock(1000000)},
         "benchrig: replay session.trace:2: the call does not match the trace; every later call "
         "fails\n"
         "  expected: jtag_reset()\n"
         "  actual:   jtag_set_clock(1000000)\n"},
        {{reset(), query(5), clock(1000000), reset()},
         "benchrig: replay session.trace:7: a call after the end of the trace; every later call "
         "fails\n"
         "  expected: the end of the trace\n"
         "  actual:   jtag_reset()\n"},
    };
    for (const Case& c : cases) {
        CallReplay replay("session.trace", trace);
        for (std::size_t i = 0; i + 1 < c.calls.size(); ++i)
            ASSERT_NE(replay.next(c.calls[i]).recorded, nullptr);
        const CallReplay::Answer off = replay.next(c.calls.back());
        EXPECT_EQ(off.recorded, nullptr);
        EXPECT_EQ(off.diagnostic, c.diagnostic);
        // Broken for good, and silent: even the call the trace expected fails.
        for (const CallRecord& call : {reset(), query(5), clock(1000000)}) {
            const CallReplay::Answer later = replay.next(call);
            EXPECT_EQ(later.recorded, nullptr);
            EXPECT_EQ(later.diagnostic, "");
        }
    }
}

TEST(CallReplay, ATraceThatCannotBeLoadedSaysWhereAndAnswersNothing) {
    const std::string header = "# benchrig trace 1\n";
    const std::string reset_line = "2026-12-22T16:30:01.000001Z jtag_reset() = 0\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "session.trace:1: the file is empty"},
        {"# benchrig trace 2\n" + reset_line,
         "session.trace:1: not a trace: the first line is not \"# benchrig trace 1\""},
        {reset_line, "session.trace:1: not a trace: the first line is not \"# benchrig trace 1\""},
        {header + reset_line + "2026-12-22T16:30:01.000002Z gpib_query(5, \"*ID",
         "session.trace:3: the line is cut short (no line end)"},
        {header + reset_line + reset_line.substr(0, reset_line.size() - 1),
         "session.trace:3: the line is cut short (no line end)"},
        {header + reset_line + "2026-12-22T16:30:01.000002Z jtag_reset(1) = 0\n",
         "session.trace:3: jtag_reset takes 0 arguments, the line has 1"},
        {header + "\x01\x02 garbage\n",
         "session.trace:2: the line does not start with a timestamp"},
    };
    for (const auto& [text, where] : cases) {
        CallReplay replay("session.trace", text);
        EXPECT_EQ(replay.load_failure(), "benchrig: replay " + where + "; every call fails\n");
        const CallReplay::Answer answer = replay.next(reset());
        EXPECT_EQ(answer.recorded, nullptr);
        EXPECT_EQ(answer.diagnostic, "");
    }
}

TEST(CallReplay, AFileThatCannotBeReadSaysSo) {
    const CallReplay replay = CallReplay::from_file("/nonexistent/session.trace");
    EXPECT_EQ(replay.load_failure(),
              "benchrig: replay /nonexistent/session.trace: cannot read it (No such file or "
              "directory); every call fails\n");
}

}  // namespace
}  // namespace benchrig_test
