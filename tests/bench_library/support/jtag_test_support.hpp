// Helpers for driving the library's JTAG and scan-pin entry points from
// tests.
#ifndef BENCHRIG_TESTS_JTAG_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_JTAG_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "debug_capture.hpp"

namespace benchrig_test {

using ScanCall = int (*)(int, const char*, char*);

struct ScanResult {
    int result = 0;
    std::string text;
};

// The scan-out buffer is larger than its capacity and starts full of
// garbage, so a missing NUL or a byte written past the capacity shows.
inline ScanResult checked_scan(ScanCall scan, int chain_length, const char* datain) {
    constexpr std::size_t capacity = BENCHRIG_JTAG_SCAN_CAPACITY;
    std::vector<char> buffer(capacity + 64, '#');
    const int result = scan(chain_length, datain, buffer.data());
    const std::size_t length = strnlen(buffer.data(), capacity);
    EXPECT_LT(length, capacity) << "scan-out not NUL-terminated within its capacity";
    EXPECT_TRUE(std::all_of(buffer.begin() + capacity, buffer.end(), [](char c) {
        return c == '#';
    })) << "written past the capacity";
    return {result, std::string(buffer.data(), length)};
}

inline ScanResult scan_ir(std::string_view bits) {
    const std::string text(bits);
    return checked_scan(jtag_scan_ir, static_cast<int>(text.size()), text.c_str());
}

inline ScanResult scan_dr(std::string_view bits) {
    const std::string text(bits);
    return checked_scan(jtag_scan_dr, static_cast<int>(text.size()), text.c_str());
}

// The default chain's IR path: BR-MCU7 4, BR-PX24 5, BR-GL3 3 bits.
inline constexpr int ir_length = 12;

// Every test starts on a chain just reset, with the library's defaults.
class JtagBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(jtag_set_debug(0), BENCHRIG_OK);
        ASSERT_EQ(VTXScanSetWaitTime(0), BENCHRIG_OK);
        ASSERT_EQ(jtag_set_clock(BENCHRIG_JTAG_DEFAULT_CLOCK_HZ), BENCHRIG_JTAG_DEFAULT_CLOCK_HZ);
        ASSERT_EQ(jtag_reset(), BENCHRIG_OK);
    }
    void TearDown() override { jtag_set_debug(0); }

    // Runs `body` with debugging on and returns what it printed.
    template <typename Body>
    static std::string printed_by(Body body) {
        return printed_with_debug(jtag_set_debug, 1, body);
    }
};

}  // namespace benchrig_test

#endif
