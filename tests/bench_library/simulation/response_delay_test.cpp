// An instrument's response delay: the decision a read makes about a reply
// that is not ready yet, and the bus acting on it, on a clock the test
// moves by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backends/simulation/reply_wait.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Outcome = ReplyWait::Outcome;

class HandClock final : public BusClock {
  public:
    time_point now() const override { return now_; }
    void advance(microseconds by) { now_ += by; }

  private:
    time_point now_{};
};

TEST(ReplyWaitDecision, ReadyWaitOrTimeOut) {
    struct Case {
        const char* what;
        microseconds ready_in;
        int timeout_ms;
        Outcome outcome;
        int wait_ms;
    };
    const Case cases[] = {
        {"ready already", microseconds(-5000), 100, Outcome::ready, 0},
        {"ready right now", microseconds(0), 0, Outcome::ready, 0},
        {"ready within the timeout", milliseconds(40), 100, Outcome::wait, 40},
        {"ready just at the timeout", milliseconds(100), 100, Outcome::wait, 100},
        {"ready after the timeout", milliseconds(101), 100, Outcome::time_out, 0},
        {"part of a millisecond is waited whole", microseconds(300), 100, Outcome::wait, 1},
        {"rounding up passes the timeout", microseconds(1200), 1, Outcome::time_out, 0},
        {"no timeout and not ready", microseconds(1), 0, Outcome::time_out, 0},
    };
    const BusClock::time_point now{};
    for (const Case& c : cases) {
        const ReplyWait wait = reply_wait(now + c.ready_in, now, c.timeout_ms);
        EXPECT_EQ(wait.outcome, c.outcome) << c.what;
        EXPECT_EQ(wait.wait_ms, c.wait_ms) << c.what;
    }
}

TEST(ResponseDelay, TheBusWaitsForTheReplyOrTimesOut) {
    struct Case {
        const char* what;
        int delay_ms;
        milliseconds read_after;
        int timeout_ms;
        int result;  // of the read: the reply's length, or an error
        int wait_owed_ms;
        bool timeout_owed;
    };
    const int idn = static_cast<int>(default_bench().instruments[0].model.identity.size());
    const Case cases[] = {
        {"no delay", 0, milliseconds(0), 50, idn, 0, false},
        {"read at once waits the delay", 30, milliseconds(0), 50, idn, 30, false},
        {"read later waits the rest", 30, milliseconds(20), 50, idn, 10, false},
        {"read once ready waits nothing", 30, milliseconds(30), 50, idn, 0, false},
        {"delay beyond the timeout", 30, milliseconds(0), 29, BENCHRIG_E_TIMEOUT, 0, true},
        {"no timeout at all", 30, milliseconds(0), 0, BENCHRIG_E_TIMEOUT, 0, true},
    };
    for (const Case& c : cases) {
        BenchModel bench = default_bench();
        supply(bench).response_delay_ms = c.delay_ms;
        HandClock clock;
        SimulatedGpibBus bus(bench, clock);
        send(bus, supply_address, "*IDN?");
        clock.advance(c.read_after);
        const GpibTransfer read =
            bus.read(supply_address, BENCHRIG_GPIB_REPLY_CAPACITY - 1, c.timeout_ms);
        EXPECT_EQ(read.result, c.result) << c.what;
        EXPECT_EQ(read.wait_owed_ms, c.wait_owed_ms) << c.what;
        EXPECT_EQ(read.timeout_owed, c.timeout_owed) << c.what;
        EXPECT_EQ(read.timeout_reason, c.timeout_owed ? "reply not ready" : "") << c.what;
        EXPECT_TRUE(read.device_log.empty()) << c.what;
    }
}

TEST(ResponseDelay, AReplyNotReadyInTimeStaysForALaterRead) {
    BenchModel bench = default_bench();
    supply(bench).response_delay_ms = 30;
    HandClock clock;
    SimulatedGpibBus bus(bench, clock);
    send(bus, supply_address, "VOLT 3;VOLT?");
    EXPECT_EQ(bus.read(supply_address, 100, 10).result, BENCHRIG_E_TIMEOUT);
    clock.advance(milliseconds(30));
    const GpibTransfer later = bus.read(supply_address, 100, 10);
    EXPECT_EQ(later.data, "3.000000E+00");
    EXPECT_EQ(later.wait_owed_ms, 0);
    // The instrument saw nothing wrong: no -420 for the early read.
    EXPECT_TRUE(errors(bus, supply_address).empty());
}

TEST(ResponseDelay, EachQueryIsDelayedFromItsOwnWrite) {
    BenchModel bench = default_bench();
    supply(bench).response_delay_ms = 30;
    HandClock clock;
    SimulatedGpibBus bus(bench, clock);
    send(bus, supply_address, "*OPC?");
    clock.advance(milliseconds(25));
    send(bus, supply_address, "*TST?");  // discards the first reply, with -410
    const GpibTransfer read = bus.read(supply_address, 100, 100);
    EXPECT_EQ(read.data, "0");
    EXPECT_EQ(read.wait_owed_ms, 30);
    EXPECT_EQ(errors(bus, supply_address), std::vector<std::string>{"-410,\"Query INTERRUPTED\""});
}

}  // namespace
}  // namespace benchrig::sim::test
