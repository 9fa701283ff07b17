// The JTAG and scan-pin entry points on the simulated chain: scan text,
// scan errors within the scan-out buffer, clock settings and pins.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "default_board_pins.hpp"
#include "jtag_test_support.hpp"

namespace benchrig_test {
namespace {

using namespace px24;

class JtagEntry : public JtagBench {};

TEST_F(JtagEntry, AfterResetTheDataPathHoldsTheDocumentedIdcodes) {
    const ScanResult out = scan_dr(std::string(65, '0'));
    EXPECT_EQ(out.result, 65);
    EXPECT_EQ(out.text,
              "00010100110100110111000101101011"  // BR-MCU7 0x14D3716B
              "00100001000000100100010110000111"  // BR-PX24 0x21024587
              "0");                               // BR-GL3 in BYPASS
    EXPECT_EQ(scan_ir(std::string(ir_length, '1')).text,
              "0001"
              "00001"
              "001");
}

TEST_F(JtagEntry, TheScanOutHasOneBitForEachBitShifted) {
    for (const ScanCall scan : {ScanCall{jtag_scan_ir}, ScanCall{jtag_scan_dr}}) {
        for (const int length : {1, ir_length, 65, BENCHRIG_JTAG_MAX_CHAIN_LENGTH}) {
            const std::string in(static_cast<std::size_t>(length), '1');
            const ScanResult out = checked_scan(scan, length, in.c_str());
            EXPECT_EQ(out.result, length);
            ASSERT_EQ(out.text.size(), in.size()) << length;
            EXPECT_EQ(out.text.find_first_not_of("01"), std::string::npos) << length;
        }
    }
}

TEST_F(JtagEntry, ABitShiftedThroughBypassShowsTheTextsOrientation) {
    scan_ir(std::string(ir_length, '1'));
    // The last character goes in first and comes out three bits later,
    // after the three bypass registers' captured 0s.
    EXPECT_EQ(scan_dr("00000001").text, "00001000");
    const std::size_t longest = BENCHRIG_JTAG_MAX_CHAIN_LENGTH;
    EXPECT_EQ(scan_dr(std::string(longest - 1, '0') + "1").text,
              std::string(longest - 4, '0') + "1000");
}

TEST_F(JtagEntry, RefusedScansSayWhyAndShiftNothing) {
    struct Case {
        int chain_length;
        std::string datain;
        bool null_datain;
        int expected;
        const char* why;
    };
    const std::string longest(BENCHRIG_JTAG_MAX_CHAIN_LENGTH + 1, '0');
    const Case cases[] = {
        {0, "", false, BENCHRIG_E_BAD_LENGTH, "chain length 0"},
        {-1, "0", false, BENCHRIG_E_BAD_LENGTH, "chain length -1"},
        {INT_MIN, "0", false, BENCHRIG_E_BAD_LENGTH, "chain length"},
        {1008, longest, false, BENCHRIG_E_BAD_LENGTH, "chain length 1008"},
        {INT_MAX, "0", false, BENCHRIG_E_BAD_LENGTH, "chain length"},
        {12, "00000000000", false, BENCHRIG_E_BAD_LENGTH, "11 characters"},
        {12, "0000000000000", false, BENCHRIG_E_BAD_LENGTH, "longer"},
        {12, longest, false, BENCHRIG_E_BAD_LENGTH, "longer"},
        {12, "0000x0000000", false, BENCHRIG_E_BAD_ARGUMENT, "character 5"},
        {12, "000000000002", false, BENCHRIG_E_BAD_ARGUMENT, "character 12"},
        {12, "", true, BENCHRIG_E_NULL_POINTER, "null"},
    };
    scan_ir(std::string(ir_length, '1'));  // every device in BYPASS
    for (const ScanCall scan : {ScanCall{jtag_scan_ir}, ScanCall{jtag_scan_dr}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.chain_length) + " \"" + c.datain.substr(0, 16) + "\"");
            const ScanResult out =
                checked_scan(scan, c.chain_length, c.null_datain ? nullptr : c.datain.c_str());
            EXPECT_EQ(out.result, c.expected);
            EXPECT_EQ(out.text.rfind("ERROR: ", 0), 0u) << out.text;
            EXPECT_NE(out.text.find(c.why), std::string::npos) << out.text;
        }
    }
    // Had a refused IR scan of zeros shifted, EXTEST would now lengthen the path.
    EXPECT_EQ(scan_dr("00000001").text, "00001000");
}

TEST_F(JtagEntry, ANullScanOutBufferIsRefusedWithoutWriting) {
    for (const ScanCall scan : {ScanCall{jtag_scan_ir}, ScanCall{jtag_scan_dr}}) {
        EXPECT_EQ(scan(1, "1", nullptr), BENCHRIG_E_NULL_POINTER);
        EXPECT_EQ(scan(1, nullptr, nullptr), BENCHRIG_E_NULL_POINTER);
        EXPECT_EQ(scan(-1, "1", nullptr), BENCHRIG_E_NULL_POINTER);
    }
}

TEST_F(JtagEntry, ClockRequestsGetTheControllersClockOrARefusal) {
    struct Case {
        int requested_hz;
        int expected;
    };
    const Case cases[] = {
        {INT_MAX, 30'000'000},
        {30'000'000, 30'000'000},
        {20'000'000, 15'000'000},
        {BENCHRIG_JTAG_DEFAULT_CLOCK_HZ, 1'000'000},
        {999'999, 967'742},
        {458, 458},
        {457, BENCHRIG_E_BAD_ARGUMENT},
        {0, BENCHRIG_E_BAD_ARGUMENT},
        {-1, BENCHRIG_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jtag_set_clock(c.requested_hz), c.expected) << c.requested_hz;
}

TEST_F(JtagEntry, SettingsRefuseNegativeValues) {
    EXPECT_EQ(jtag_set_debug(-1), BENCHRIG_E_BAD_ARGUMENT);
    EXPECT_EQ(jtag_set_debug(2), BENCHRIG_OK);
    EXPECT_EQ(jtag_set_debug(0), BENCHRIG_OK);
    EXPECT_EQ(VTXScanSetWaitTime(-1), BENCHRIG_E_BAD_ARGUMENT);
    EXPECT_EQ(VTXScanSetWaitTime(INT_MIN), BENCHRIG_E_BAD_ARGUMENT);
    EXPECT_EQ(VTXScanSetWaitTime(250), BENCHRIG_OK);
}

int level_of(unsigned pin) {
    signed char level = 0x55;
    EXPECT_EQ(VTXScanGetPin(pin, &level), 1) << pin;
    return level;
}

TEST_F(JtagEntry, AnOutputReadsBackOnTheInputItIsWiredTo) {
    ASSERT_EQ(VTXScanSetWaitTime(200), BENCHRIG_OK);
    EXPECT_EQ(level_of(in0), 0);
    ASSERT_EQ(VTXScanSetPin(out0, 1), BENCHRIG_OK);
    EXPECT_EQ(level_of(in0), 1);
    EXPECT_EQ(level_of(in1), 0);
    EXPECT_EQ(level_of(in5), 1);  // unwired: its pull-up
    ASSERT_EQ(VTXScanSetPin(out0, 0), BENCHRIG_OK);
    EXPECT_EQ(level_of(in0), 0);
    // A raw scan after the pins works on EXTEST as the pin calls left it.
    const ScanResult out = scan_dr(std::string(26, '0'));
    EXPECT_EQ(out.result, 26);
    EXPECT_EQ(out.text.front(), '0');  // BR-MCU7's bypass bit
}

TEST_F(JtagEntry, PinsThatCannotServeAreRefused) {
    struct Case {
        unsigned pin;
        int level;
        int expected;
    };
    const Case cases[] = {
        {in0, 1, BENCHRIG_E_BAD_PIN},        {99, 1, BENCHRIG_E_BAD_PIN},
        {0, 0, BENCHRIG_E_BAD_PIN},          {out0, 2, BENCHRIG_E_BAD_ARGUMENT},
        {out0, -1, BENCHRIG_E_BAD_ARGUMENT}, {99, 5, BENCHRIG_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTXScanSetPin(c.pin, c.level), c.expected) << c.pin << " to " << c.level;

    for (const unsigned pin : {0u, 9u, 99u, 4'000'000'000u}) {
        signed char level = 0x55;
        EXPECT_EQ(VTXScanGetPin(pin, &level), 0) << pin;
        EXPECT_EQ(level, 0x55) << pin;
    }
    EXPECT_EQ(VTXScanGetPin(in0, nullptr), 0);
}

// Each thread works its own loop; the bench lock keeps every pin call whole.
TEST_F(JtagEntry, PinCallsFromSeveralThreadsEachSeeTheirOwnLoop) {
    ASSERT_EQ(VTXScanSetWaitTime(20), BENCHRIG_OK);
    struct Loop {
        unsigned output;
        unsigned input;
    };
    const Loop loops[] = {{out0, in0}, {out1, in1}, {tso0, in2}, {bio0, in3}};
    std::vector<int> mismatches(std::size(loops), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(loops); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const int level = (i + static_cast<int>(t)) % 2;
                signed char read = -1;
                if (VTXScanSetPin(loops[t].output, level) != BENCHRIG_OK ||
                    VTXScanGetPin(loops[t].input, &read) != 1 || read != level)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < std::size(loops); ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
}  // namespace benchrig_test
