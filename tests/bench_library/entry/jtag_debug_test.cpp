// The JTAG debug output: one readable line on stderr per TAP move, scan,
// clock setting, pin operation and refused request while jtag_set_debug
// is on, nothing while it is off.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "default_board_pins.hpp"
#include "jtag_test_support.hpp"

namespace benchrig_test {
namespace {

using namespace px24;

class JtagDebug : public JtagBench {};

TEST_F(JtagDebug, ResetAndScansPrintTheirTmsPathsAndBits) {
    EXPECT_EQ(printed_by([] { jtag_reset(); }), "jtag: reset: TMS 11111 -> Test-Logic-Reset\n");
    EXPECT_EQ(printed_by([] { scan_ir("111111111111"); }),
              "jtag: TMS 01100: Test-Logic-Reset -> Shift-IR\n"
              "jtag: IR scan, 12 bits: in 111111111111 out 000100001001, ends in Run-Test/Idle\n");
    EXPECT_EQ(printed_by([] { scan_dr("00000001"); }),
              "jtag: TMS 100: Run-Test/Idle -> Shift-DR\n"
              "jtag: DR scan, 8 bits: in 00000001 out 00001000, ends in Run-Test/Idle\n");
}

TEST_F(JtagDebug, ClockSettingsPrintTheDivisorOrWhatWasKept) {
    EXPECT_EQ(printed_by([] { jtag_set_clock(458); }),
              "jtag: clock 458 Hz asked, 458 Hz set (divisor 65502)\n");
    EXPECT_EQ(printed_by([] { jtag_set_clock(0); }),
              "jtag: clock 0 Hz asked: refused (slowest 458 Hz), kept 458 Hz\n");
    EXPECT_EQ(printed_by([] { jtag_set_clock(31'000'000); }),
              "jtag: clock 31000000 Hz asked, 30000000 Hz set (divisor 0)\n");
}

TEST_F(JtagDebug, RefusedScansPrintWhyAndShiftNothing) {
    struct Case {
        std::function<void()> call;
        const char* printed;
    };
    char out[BENCHRIG_JTAG_SCAN_CAPACITY];
    const Case cases[] = {
        {[&] { jtag_scan_ir(0, "", out); },
         "jtag: IR scan refused: chain length 0 outside 1 to 1007\n"},
        {[&] { jtag_scan_dr(8, "1010101", out); },
         "jtag: DR scan refused: scan-in text of 7 characters for a chain length of 8\n"},
        {[&] { jtag_scan_dr(2, "101", out); },
         "jtag: DR scan refused: scan-in text longer than the chain length 2\n"},
        {[&] { jtag_scan_ir(3, "0\t1", out); },
         "jtag: IR scan refused: scan-in character 2 is '\\t', not 0 or 1\n"},
        {[&] { jtag_scan_dr(1, nullptr, out); }, "jtag: DR scan refused: null scan-in text\n"},
        {[] { jtag_scan_ir(1, "1", nullptr); }, "jtag: IR scan refused: null scan-out buffer\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed_by(c.call), c.printed);
}

TEST_F(JtagDebug, APinCallPrintsItsScansThenItself) {
    // The first pin call loads the pins: the preload's scan-out is what
    // SAMPLE/PRELOAD captured, every output at its safe 0, undriven pins 1.
    EXPECT_EQ(printed_by([] { VTXScanSetPin(out0, 1); }),
              "jtag: pins: SAMPLE/PRELOAD, then EXTEST into BR-PX24, BYPASS into the others\n"
              "jtag: TMS 01100: Test-Logic-Reset -> Shift-IR\n"
              "jtag: IR scan, 12 bits: in 111100010111 out 000100001001, ends in Run-Test/Idle\n"
              "jtag: TMS 100: Run-Test/Idle -> Shift-DR\n"
              "jtag: DR scan, 26 bits: in 00000000000000001000000000 "
              "out 00010101000000000111011000, ends in Run-Test/Idle\n"
              "jtag: TMS 1100: Run-Test/Idle -> Shift-IR\n"
              "jtag: IR scan, 12 bits: in 111100000111 out 000100001001, ends in Run-Test/Idle\n"
              "jtag: set pin 11 (OUT0) to 1\n");
    // With EXTEST loaded, a set is one DR scan and a get another; the
    // second captures OUT0 and IN0 at 1.
    EXPECT_EQ(printed_by([] { VTXScanSetPin(out1, 1); }),
              "jtag: TMS 100: Run-Test/Idle -> Shift-DR\n"
              "jtag: DR scan, 26 bits: in 00000000000000011000000000 "
              "out 00010101000000001111011010, ends in Run-Test/Idle\n"
              "jtag: set pin 12 (OUT1) to 1\n");
    signed char level = 0;
    EXPECT_EQ(printed_by([&] { VTXScanGetPin(in1, &level); }),
              "jtag: TMS 100: Run-Test/Idle -> Shift-DR\n"
              "jtag: DR scan, 26 bits: in 00000000000000011000000000 "
              "out 00010101000000011111011110, ends in Run-Test/Idle\n"
              "jtag: get pin 2 (IN1): 1\n");
}

TEST_F(JtagDebug, RefusedPinCallsAndSettingsPrintWhy) {
    struct Case {
        std::function<void()> call;
        const char* printed;
    };
    signed char level = 0;
    const Case cases[] = {
        {[] { VTXScanSetPin(in0, 1); }, "jtag: set pin 1 to 1 refused: pin 1 (IN0) is an input\n"},
        {[] { VTXScanSetPin(99, 0); }, "jtag: set pin 99 to 0 refused: BR-PX24 has no pin 99\n"},
        {[] { VTXScanSetPin(out0, 2); }, "jtag: set pin 11 to 2 refused: the level is 0 or 1\n"},
        {[&] { VTXScanGetPin(99, &level); }, "jtag: get pin 99 refused: BR-PX24 has no pin 99\n"},
        {[] { VTXScanGetPin(in0, nullptr); }, "jtag: get pin 1 refused: null level pointer\n"},
        {[] { VTXScanSetWaitTime(10); }, "jtag: wait time 10 us set\n"},
        {[] { VTXScanSetWaitTime(-1); }, "jtag: wait time -1 us refused, kept 10 us\n"},
        {[] { jtag_set_debug(-1); }, "jtag: debug level -1 refused, kept 1\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed_by(c.call), c.printed);
}

TEST_F(JtagDebug, LevelZeroSilencesIt) {
    jtag_set_debug(1);
    jtag_set_debug(0);
    char out[BENCHRIG_JTAG_SCAN_CAPACITY];
    signed char level = 0;
    testing::internal::CaptureStderr();
    jtag_reset();
    jtag_scan_ir(12, "111111111111", out);
    jtag_scan_dr(0, "", out);
    jtag_set_clock(100);
    VTXScanSetPin(out0, 1);
    VTXScanGetPin(in0, &level);
    VTXScanSetPin(in0, 1);
    VTXScanSetWaitTime(-1);
    jtag_set_debug(-1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace benchrig_test
