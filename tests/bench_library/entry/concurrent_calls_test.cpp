// All sixteen entry points called at once from several threads. Each call's
// result is checked against what holds under any interleaving of the other
// threads' calls; run under ThreadSanitizer (scripts/test-tsan) the test also
// shows that the bench's state is never touched outside its lock.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "default_board_pins.hpp"
#include "gpib_test_support.hpp"
#include "jtag_test_support.hpp"

namespace benchrig_test {
namespace {

constexpr std::string_view supply_identity = "Benchrig,PS-3005,SIM0001,1.0";
constexpr std::string_view meter_identity = "Benchrig,DM-4050,SIM0002,1.0";

// The port with nothing plugged in, whose registers only this test touches.
constexpr unsigned empty_port = 0x3BC;
constexpr unsigned no_port = 0x999;
constexpr unsigned char empty_port_data = 0xA5;

// One shift-register scan of the 8-bit register on 0x378; every thread
// shifts the same pattern, so once it is in the register every scan gives
// the same scan-out.
constexpr std::string_view shift_pattern = "10110011";

struct Outcome {
    int result = 0;
    std::string text;
};

Outcome port_scan() {
    std::string out(shift_pattern.size(), 'x');
    const std::string in(shift_pattern);
    const int result = parallel_port_scan(2, 10, 3, in.c_str(), out.data());
    return {result, out};
}

// What a sequential run of the calls gives where the answer depends on the
// call alone: the clock each thread asks for, the empty port's status
// register and the shift register's scan once it holds the pattern.
struct Reference {
    std::vector<int> clock_set;
    int empty_port_status = 0;
    Outcome steady_scan;
};

int clock_asked(std::size_t thread) { return 1'000'000 / static_cast<int>(thread + 1) + 123; }

// Every row calls one entry point and returns "" when its result is one
// that can come out of some interleaving, else what it got.
struct Row {
    const char* name;
    std::function<std::string(std::size_t thread, int round, const Reference&)> call;
};

std::string mismatch(int result, std::string_view text = {}) {
    std::ostringstream out;
    out << "result " << result << " \"" << text << "\"";
    return out.str();
}

const Row rows[] = {
    {"set_debug_gpib",
     [](std::size_t, int round, const Reference&) {
         const int result = set_debug_gpib(round % 2);
         return result == BENCHRIG_OK ? "" : mismatch(result);
     }},
    {"set_gpib_timeout",
     [](std::size_t, int, const Reference&) {
         const int result = set_gpib_timeout(0);
         return result == BENCHRIG_OK ? "" : mismatch(result);
     }},
    // The writes leave at most an identity queued at the meter and never
    // a reply at the supply.
    {"gpib_write",
     [](std::size_t, int round, const Reference&) {
         const int to_supply = write(supply, round % 2 == 0 ? "VOLT 1.5" : "CURR 0.25");
         const int to_meter = write(meter, "*IDN?");
         const int supply_length = round % 2 == 0 ? 8 : 9;
         return to_supply == supply_length && to_meter == 5 ? "" : mismatch(to_supply + to_meter);
     }},
    {"gpib_read",
     [](std::size_t, int, const Reference&) {
         const Reply reply = read(meter);
         const bool identity =
             reply.text == meter_identity && reply.result == static_cast<int>(reply.text.size());
         const bool nothing = reply.text.empty() && reply.result == BENCHRIG_E_TIMEOUT;
         return identity || nothing ? "" : mismatch(reply.result, reply.text);
     }},
    {"gpib_query",
     [](std::size_t thread, int, const Reference&) {
         const int address = thread % 2 == 0 ? supply : meter;
         const std::string_view identity = address == supply ? supply_identity : meter_identity;
         const Reply reply = query(address, "*IDN?");
         return reply.text == identity && reply.result == static_cast<int>(identity.size())
                    ? ""
                    : mismatch(reply.result, reply.text);
     }},
    {"jtag_set_debug",
     [](std::size_t, int round, const Reference&) {
         const int result = jtag_set_debug(round % 2);
         return result == BENCHRIG_OK ? "" : mismatch(result);
     }},
    {"jtag_reset",
     [](std::size_t, int, const Reference&) {
         const int result = jtag_reset();
         return result == BENCHRIG_OK ? "" : mismatch(result);
     }},
    {"jtag_set_clock",
     [](std::size_t thread, int, const Reference& reference) {
         const int result = jtag_set_clock(clock_asked(thread));
         return result == reference.clock_set[thread] ? "" : mismatch(result);
     }},
    // An instruction scan captures ...01 in every instruction register,
    // whatever instruction it held.
    {"jtag_scan_ir",
     [](std::size_t, int round, const Reference&) {
         const ScanResult out = scan_ir(round % 2 == 0 ? "111111111111" : "000000000000");
         return out.result == ir_length && out.text ==
                                               "0001"
                                               "00001"
                                               "001"
                    ? ""
                    : mismatch(out.result, out.text);
     }},
    // A data scan's bits depend on the instructions other threads loaded;
    // its length and alphabet do not.
    {"jtag_scan_dr",
     [](std::size_t, int, const Reference&) {
         const ScanResult out = scan_dr(std::string(65, '0'));
         return out.result == 65 && out.text.size() == 65 &&
                        out.text.find_first_not_of("01") == std::string::npos
                    ? ""
                    : mismatch(out.result, out.text);
     }},
    {"read_parallel_port",
     [](std::size_t, int, const Reference& reference) {
         const int status = read_parallel_port(empty_port + 1);
         const int none = read_parallel_port(no_port);
         return status == reference.empty_port_status && none == BENCHRIG_E_BAD_ADDRESS
                    ? ""
                    : mismatch(status, std::to_string(none));
     }},
    // Every thread writes the same byte, so the data register reads it back.
    {"write_parallel_port",
     [](std::size_t, int, const Reference&) {
         const int result = write_parallel_port(empty_port, empty_port_data);
         const int back = read_parallel_port(empty_port);
         return result == BENCHRIG_OK && back == empty_port_data
                    ? ""
                    : mismatch(result, std::to_string(back));
     }},
    // OUT5 drives nothing the other rows read; an input cannot be driven.
    {"VTXScanSetPin",
     [](std::size_t, int round, const Reference&) {
         const int output = VTXScanSetPin(px24::out5, round % 2);
         const int input = VTXScanSetPin(px24::in0, 1);
         return output == BENCHRIG_OK && input == BENCHRIG_E_BAD_PIN
                    ? ""
                    : mismatch(output, std::to_string(input));
     }},
    // IN5 is wired to nothing: it reads its pull-up whatever else happens.
    {"VTXScanGetPin",
     [](std::size_t, int, const Reference&) {
         signed char level = -1;
         const int result = VTXScanGetPin(px24::in5, &level);
         return result == 1 && level == 1 ? "" : mismatch(result, std::to_string(level));
     }},
    {"VTXScanSetWaitTime",
     [](std::size_t, int round, const Reference&) {
         const int result = VTXScanSetWaitTime(round % 2);
         return result == BENCHRIG_OK ? "" : mismatch(result);
     }},
    // A scan holds the bench for all its bits, so no other scan's bits mix
    // into it.
    {"parallel_port_scan",
     [](std::size_t, int, const Reference& reference) {
         const Outcome out = port_scan();
         return out.result == reference.steady_scan.result && out.text == reference.steady_scan.text
                    ? ""
                    : mismatch(out.result, out.text);
     }},
};

constexpr std::size_t thread_count = 8;
constexpr int rounds = 300;

Reference sequential_reference() {
    Reference reference;
    for (std::size_t t = 0; t < thread_count; ++t)
        reference.clock_set.push_back(jtag_set_clock(clock_asked(t)));
    reference.empty_port_status = read_parallel_port(empty_port + 1);
    port_scan();  // fills the register with the pattern
    reference.steady_scan = port_scan();
    return reference;
}

// A line printed while debugging is on is one whole line of one family: it
// starts with its family and holds no other line's start.
bool whole_debug_line(std::string_view line) {
    int starts = 0;
    bool leads = false;
    for (const std::string_view family : {"gpib: ", "jtag: ", "pport: "}) {
        for (std::size_t at = line.find(family); at != std::string_view::npos;
             at = line.find(family, at + 1)) {
            ++starts;
            leads = leads || at == 0;
        }
    }
    return leads && starts == 1;
}

TEST(ConcurrentCalls, EveryEntryPointGivesAConsistentResultUnderAnyInterleaving) {
    ASSERT_EQ(set_gpib_timeout(0), BENCHRIG_OK);
    ASSERT_EQ(VTXScanSetWaitTime(0), BENCHRIG_OK);
    ASSERT_EQ(jtag_reset(), BENCHRIG_OK);
    const Reference reference = sequential_reference();
    for (std::size_t t = 0; t < thread_count; ++t) ASSERT_GT(reference.clock_set[t], 0) << t;
    ASSERT_EQ(reference.steady_scan.result, static_cast<int>(shift_pattern.size()));
    ASSERT_GE(reference.empty_port_status, 0);

    // failures[thread][row]: the first wrong result seen and how many.
    struct Failure {
        int count = 0;
        std::string first;
    };
    std::vector<std::array<Failure, std::size(rows)>> failures(thread_count);

    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &reference, &failures] {
            for (int round = 0; round < rounds; ++round) {
                // Each thread starts the table at its own row, so different
                // calls run against each other.
                for (std::size_t i = 0; i < std::size(rows); ++i) {
                    const std::size_t row = (i + t) % std::size(rows);
                    std::string wrong = rows[row].call(t, round, reference);
                    if (wrong.empty()) continue;
                    Failure& failure = failures[t][row];
                    if (failure.count++ == 0) failure.first = std::move(wrong);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    set_debug_gpib(0);
    jtag_set_debug(0);
    const std::string printed = testing::internal::GetCapturedStderr();

    for (std::size_t t = 0; t < thread_count; ++t) {
        for (std::size_t row = 0; row < std::size(rows); ++row) {
            const Failure& failure = failures[t][row];
            EXPECT_EQ(failure.count, 0)
                << rows[row].name << " in thread " << t << ", first: " << failure.first;
        }
    }

    // Debugging was on for part of the run: some lines were printed, and
    // each one is whole, never two threads' text mixed in one line.
    EXPECT_FALSE(printed.empty());
    EXPECT_TRUE(printed.ends_with('\n'));
    std::istringstream lines(printed);
    int mixed = 0;
    std::string first_mixed;
    for (std::string line; std::getline(lines, line);) {
        if (whole_debug_line(line)) continue;
        if (mixed++ == 0) first_mixed = line;
    }
    EXPECT_EQ(mixed, 0) << "first: " << first_mixed;
}

// A thread may still be calling when the process exits: the bench outlives
// the exit's destruction of static objects, so that call finds it whole.
TEST(ConcurrentCallsDeathTest, ACallStillRunningWhileTheProcessExitsFindsTheBenchWhole) {
    EXPECT_EXIT(
        {
            std::atomic<int> calls = 0;
            std::thread caller([&calls] {
                if (set_gpib_timeout(0) != BENCHRIG_OK) std::_Exit(2);
                for (;;) {
                    if (query(supply, "*IDN?").text != supply_identity) std::_Exit(3);
                    if (scan_ir(std::string(ir_length, '1')).result != ir_length) std::_Exit(4);
                    ++calls;
                }
            });
            caller.detach();
            while (calls < 100) std::this_thread::yield();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace benchrig_test
