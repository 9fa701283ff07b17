// With BENCHRIG_BENCH naming a bench file that does not load, the library
// reports the file once on stderr and every one of its functions fails
// with BENCHRIG_E_BAD_BENCH. Run by ctest with BENCHRIG_BENCH set to
// benches/duplicate_address.yaml.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(BadBenchFile, EveryCallFailsAndTheFileIsReportedOnce) {
    const char* file = std::getenv("BENCHRIG_BENCH");
    ASSERT_NE(file, nullptr) << "run with BENCHRIG_BENCH naming the bad bench file";

    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
    char scan_out[BENCHRIG_JTAG_SCAN_CAPACITY];
    char dataout[] = "xxxx";
    signed char level = 7;
    struct Call {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Call calls[] = {
        {"set_debug_gpib", [] { return set_debug_gpib(1); }, BENCHRIG_E_BAD_BENCH},
        {"set_gpib_timeout", [] { return set_gpib_timeout(10); }, BENCHRIG_E_BAD_BENCH},
        {"gpib_write", [] { return gpib_write(5, "*RST", 4); }, BENCHRIG_E_BAD_BENCH},
        {"gpib_read", [&] { return gpib_read(5, reply); }, BENCHRIG_E_BAD_BENCH},
        {"gpib_query", [&] { return gpib_query(5, "*IDN?", 5, reply); }, BENCHRIG_E_BAD_BENCH},
        {"jtag_set_debug", [] { return jtag_set_debug(1); }, BENCHRIG_E_BAD_BENCH},
        {"jtag_reset", [] { return jtag_reset(); }, BENCHRIG_E_BAD_BENCH},
        {"jtag_set_clock", [] { return jtag_set_clock(1000000); }, BENCHRIG_E_BAD_BENCH},
        {"jtag_scan_ir", [&] { return jtag_scan_ir(2, "11", scan_out); }, BENCHRIG_E_BAD_BENCH},
        {"jtag_scan_dr", [&] { return jtag_scan_dr(1, "0", scan_out); }, BENCHRIG_E_BAD_BENCH},
        {"read_parallel_port", [] { return read_parallel_port(0x378); }, BENCHRIG_E_BAD_BENCH},
        {"write_parallel_port", [] { return write_parallel_port(0x378, 1); }, BENCHRIG_E_BAD_BENCH},
        {"parallel_port_scan", [&] { return parallel_port_scan(2, 10, 3, "1010", dataout); },
         BENCHRIG_E_BAD_BENCH},
        {"VTXScanSetPin", [] { return VTXScanSetPin(11, 1); }, BENCHRIG_E_BAD_BENCH},
        {"VTXScanGetPin", [&] { return VTXScanGetPin(1, &level); }, 0},
        {"VTXScanSetWaitTime", [] { return VTXScanSetWaitTime(5); }, BENCHRIG_E_BAD_BENCH},
    };

    testing::internal::CaptureStderr();
    for (const Call& c : calls) {
        std::memset(reply, 'x', sizeof reply);
        std::memset(scan_out, 'x', sizeof scan_out);
        EXPECT_EQ(c.call(), c.expected) << c.name;
        const std::string name = c.name;
        if (name == "gpib_read" || name == "gpib_query") {
            EXPECT_STREQ(reply, "") << c.name;
        }
        if (name.starts_with("jtag_scan")) {
            EXPECT_STREQ(scan_out, "ERROR: the bench file could not be loaded") << c.name;
        }
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(dataout, "xxxx");
    EXPECT_EQ(level, 7);

    const std::string diagnostic = std::string(file) +
                                   ":5: instruments[1].address: duplicate GPIB address 5 (also "
                                   "at line 4)\n";
    EXPECT_EQ(count_of(printed, diagnostic), 1u) << printed;
    EXPECT_EQ(count_of(printed, "BENCHRIG_E_BAD_BENCH"), 1u) << printed;
}

}  // namespace
