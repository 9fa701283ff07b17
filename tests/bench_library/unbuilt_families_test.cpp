// The JTAG and scan-pin families until they are built: each
// answers its documented error and writes nothing it should not.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace {

TEST(UnbuiltFamilies, IntResultsAreNotImplementedOrArgumentErrors) {
    struct Case {
        const char* call;
        int result;
        int expected;
    };
    const Case cases[] = {
        {"jtag_reset()", jtag_reset(), BENCHRIG_E_NOT_IMPLEMENTED},
        {"jtag_set_clock(1000000)", jtag_set_clock(1000000), BENCHRIG_E_NOT_IMPLEMENTED},
        {"jtag_set_clock(0)", jtag_set_clock(0), BENCHRIG_E_BAD_ARGUMENT},
        {"jtag_set_clock(-1)", jtag_set_clock(-1), BENCHRIG_E_BAD_ARGUMENT},
        {"jtag_set_debug(1)", jtag_set_debug(1), BENCHRIG_OK},
        {"jtag_set_debug(0)", jtag_set_debug(0), BENCHRIG_OK},
        {"jtag_set_debug(-1)", jtag_set_debug(-1), BENCHRIG_E_BAD_ARGUMENT},
        {"VTXScanSetPin(3, 1)", VTXScanSetPin(3, 1), BENCHRIG_E_NOT_IMPLEMENTED},
        {"VTXScanSetWaitTime(10)", VTXScanSetWaitTime(10), BENCHRIG_OK},
        {"VTXScanSetWaitTime(-1)", VTXScanSetWaitTime(-1), BENCHRIG_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
}

using Scan = int (*)(int, const char*, char*);

TEST(UnbuiltFamilies, JtagScansWriteAnErrorTextWithinTheBuffer) {
    struct Case {
        int chain_length;
        const char* datain;
        int expected;
    };
    const Case cases[] = {
        {8, "10110011", BENCHRIG_E_NOT_IMPLEMENTED},
        {0, "", BENCHRIG_E_NOT_IMPLEMENTED},
        {-1, "1", BENCHRIG_E_BAD_LENGTH},
        {8, nullptr, BENCHRIG_E_NULL_POINTER},
    };
    for (const Scan scan : {Scan{jtag_scan_ir}, Scan{jtag_scan_dr}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.chain_length);
            std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY + 16> buffer;
            buffer.fill('#');
            EXPECT_EQ(scan(c.chain_length, c.datain, buffer.data()), c.expected);
            const std::size_t length = strnlen(buffer.data(), BENCHRIG_JTAG_SCAN_CAPACITY);
            ASSERT_LT(length, static_cast<std::size_t>(BENCHRIG_JTAG_SCAN_CAPACITY));
            EXPECT_EQ(std::string(buffer.data(), 7), "ERROR: ");
            EXPECT_EQ(buffer[BENCHRIG_JTAG_SCAN_CAPACITY], '#');
        }
        EXPECT_EQ(scan(8, "1", nullptr), BENCHRIG_E_NULL_POINTER);
    }
}

TEST(UnbuiltFamilies, GetPinFailsWithoutWritingTheLevel) {
    signed char level = 0x5a;
    EXPECT_EQ(VTXScanGetPin(3, &level), 0);
    EXPECT_EQ(level, 0x5a);
    EXPECT_EQ(VTXScanGetPin(3, nullptr), 0);
}

}  // namespace
