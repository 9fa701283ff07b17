// The GPIB debug output: one readable line on stderr per transfer and per
// error while set_debug_gpib is on, nothing while it is off.
#include <gtest/gtest.h>

#include <string>

#include "debug_capture.hpp"
#include "gpib_test_support.hpp"

namespace benchrig_test {
namespace {

class DebugOutput : public SimulatedBench {
  protected:
    void TearDown() override { set_debug_gpib(0); }

    // Runs `body` with debugging on and returns what it printed.
    template <typename Body>
    static std::string printed_by(Body body) {
        return printed_with_debug(set_debug_gpib, 1, body);
    }
};

TEST_F(DebugOutput, WritesAndReadsPrintOneLineEach) {
    ASSERT_GT(write(supply, "OUTP ON"), 0);
    EXPECT_EQ(printed_by([] { write(supply, "VOLT 3.3"); }),
              "gpib: write 5 \"VOLT 3.3\" (8 bytes)\n");
    EXPECT_EQ(printed_by([] { query(meter, "MEAS:VOLT:DC?"); }),
              "gpib: write 22 \"MEAS:VOLT:DC?\" (13 bytes)\n"
              "gpib: read 22 -> \"3.300000E+00\" (12 bytes)\n");
    write(supply, "*IDN?");
    EXPECT_EQ(printed_by([] { read(supply); }),
              "gpib: read 5 -> \"Benchrig,PS-3005,SIM0001,1.0\" (28 bytes)\n");
}

TEST_F(DebugOutput, NonPrintableBytesAreEscaped) {
    static constexpr char command[] = "VOLT 1\0\"\\\t\r\n";
    EXPECT_EQ(printed_by([] { gpib_write(supply, command, sizeof command - 1); }),
              "gpib: write 5 \"VOLT 1\\x00\\\"\\\\\\t\\r\\n\" (12 bytes)\n"
              "gpib: 5: error -101,\"Invalid character\" in \"VOLT 1\\x00\\\"\\\\\"\n");
}

TEST_F(DebugOutput, TimeoutsSayHowLongAndWhy) {
    EXPECT_EQ(printed_by([] { read(empty_address); }),
              "gpib: read 7: timeout after 20 ms (no instrument)\n");
    EXPECT_EQ(printed_by([] { write(empty_address, "*IDN?"); }),
              "gpib: write 7: timeout after 20 ms (no instrument)\n");
    EXPECT_EQ(printed_by([] { read(supply); }),
              "gpib: 5: error -420,\"Query UNTERMINATED\" (read with no reply queued)\n"
              "gpib: read 5: timeout after 20 ms (nothing to read)\n");
}

TEST_F(DebugOutput, InstrumentErrorsArePrintedWithTheUnitThatCausedThem) {
    EXPECT_EQ(printed_by([] { write(supply, "FOO;VOLT 99"); }),
              "gpib: write 5 \"FOO;VOLT 99\" (11 bytes)\n"
              "gpib: 5: error -113,\"Undefined header\" in \"FOO\"\n"
              "gpib: 5: error -222,\"Data out of range\" in \"VOLT 99\"\n");
}

TEST_F(DebugOutput, ArgumentErrorsArePrinted) {
    EXPECT_EQ(printed_by([] { gpib_write(supply, nullptr, 1); }), "gpib: write 5: null command\n");
    EXPECT_EQ(printed_by([] { gpib_write(supply, "x", -2); }),
              "gpib: write 5: negative length -2\n");
    EXPECT_EQ(printed_by([] { gpib_read(31, nullptr); }), "gpib: read 31: null reply buffer\n");
    EXPECT_EQ(printed_by([] { read(31); }), "gpib: read 31: bad address (valid 0 to 30)\n");
}

TEST_F(DebugOutput, ARefusedTimeoutKeepsTheOldOne) {
    EXPECT_EQ(printed_by([] { EXPECT_EQ(set_gpib_timeout(-5), BENCHRIG_E_BAD_ARGUMENT); }),
              "gpib: timeout -5 ms refused, kept 20 ms\n");
    EXPECT_EQ(printed_by([] { read(empty_address); }),
              "gpib: read 7: timeout after 20 ms (no instrument)\n");
}

TEST_F(DebugOutput, LevelZeroSilencesIt) {
    set_debug_gpib(1);
    set_debug_gpib(0);
    testing::internal::CaptureStderr();
    write(supply, "VOLT 1;FOO");
    query(supply, "VOLT?");
    read(empty_address);
    gpib_write(supply, nullptr, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace benchrig_test
