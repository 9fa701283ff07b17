// The parallel port's debug lines: under the JTAG debug level, one line per
// refused or ignored access and one per scan; nothing at level 0.
#include <gtest/gtest.h>

#include <string>

#include "debug_capture.hpp"
#include "parallel_port_test_support.hpp"

namespace benchrig_test {
namespace {

class ParallelPortDebug : public ParallelPortBench {
  protected:
    // Runs `body` with debugging on and returns what it printed.
    template <typename Body>
    static std::string printed_by(Body body) {
        return printed_with_debug(jtag_set_debug, 2, body);
    }
};

TEST_F(ParallelPortDebug, RefusedAndIgnoredAccessesPrintOneLineEach) {
    struct Case {
        unsigned int address;
        unsigned int value;
        const char* line;
    };
    const Case writes[] = {
        {0x379, 0x12, "pport: write 0x379 = 0x12 ignored (status register is read-only)\n"},
        {0x300, 0x01, "pport: write 0x300 = 0x01 ignored (no port there)\n"},
        {0x10378, 0xab, "pport: write 0x10378 = 0xAB ignored (no port there)\n"},
        {0x3bc, 0x100, "pport: write 0x3BC = 0x100 refused (value above 0xFF)\n"},
    };
    for (const Case& c : writes)
        EXPECT_EQ(printed_by([&] { write_parallel_port(c.address, c.value); }), c.line);
    EXPECT_EQ(printed_by([] { read_parallel_port(0x300); }),
              "pport: read 0x300 refused (no port there)\n");
    EXPECT_EQ(printed_by([] { read_parallel_port(0); }),
              "pport: read 0x000 refused (no port there)\n");
}

TEST_F(ParallelPortDebug, AccessesThatSucceedPrintNothing) {
    EXPECT_EQ(printed_by([] {
                  write_parallel_port(lpt2, 0x01);
                  write_parallel_port(lpt2 + 2, 0x04);
                  read_parallel_port(lpt2 + 1);
              }),
              "");
}

TEST_F(ParallelPortDebug, EveryScanPrintsOneLine) {
    EXPECT_EQ(printed_by([] { scan_register("10110011"); }),
              "pport: scan 8 bits on port 0x378, SI pin 2, SO pin 10, CLK pin 3: "
              "in 10110011 out 00000000\n");
    EXPECT_EQ(printed_by([] { scan_register("1", "1."); }),
              "pport: scan 1 bit on port 0x378, SI pin 2, SO pin 10, CLK pin 3: in 1 out 1\n");
    EXPECT_EQ(
        printed_by([] { scan_register(""); }),
        "pport: scan 0 bits on port 0x378, SI pin 2, SO pin 10, CLK pin 3: nothing shifted\n");
}

TEST_F(ParallelPortDebug, RefusedScansSayWhy) {
    struct Case {
        int si;
        int so;
        int clk;
        const char* datain;
        std::string dataout;
        const char* why;
    };
    const Case cases[] = {
        {10, 2, 3, "1", "-", "SI pin 10 (nAck) is not an output"},
        {2, 4, 3, "1", "-", "SO pin 4 (D2) is not an input"},
        {2, 10, 20, "1", "-", "CLK pin 20 is a ground pin"},
        {-1, 10, 3, "1", "-", "SI pin -1 is no DB-25 pin (1 to 25)"},
        {2, 10, 2, "1", "-", "SI and CLK are both pin 2"},
        {2, 10, 3, "1x", "--", "datain has 'x' at character 2, not 0 or 1"},
        {2, 10, 3, "\t", "-", "datain has '\\t' at character 1, not 0 or 1"},
        {2, 10, 3, "101", "--", "dataout holds 2 characters, 3 needed"},
    };
    for (Case c : cases) {
        const std::string wiring = "pport: scan on port 0x378, SI pin " + std::to_string(c.si) +
                                   ", SO pin " + std::to_string(c.so) + ", CLK pin " +
                                   std::to_string(c.clk) + " refused (";
        EXPECT_EQ(
            printed_by([&] { parallel_port_scan(c.si, c.so, c.clk, c.datain, c.dataout.data()); }),
            wiring + c.why + ")\n");
    }
    char out[] = "-";
    EXPECT_EQ(
        printed_by([&] { parallel_port_scan(2, 10, 3, nullptr, out); }),
        "pport: scan on port 0x378, SI pin 2, SO pin 10, CLK pin 3 refused (datain is null)\n");
    EXPECT_EQ(
        printed_by([] { parallel_port_scan(2, 10, 3, "1", nullptr); }),
        "pport: scan on port 0x378, SI pin 2, SO pin 10, CLK pin 3 refused (dataout is null)\n");
    ASSERT_EQ(write_parallel_port(lpt1 + 2, 0x20), BENCHRIG_OK);
    EXPECT_EQ(
        printed_by([] { scan_register("1"); }),
        "pport: scan on port 0x378, SI pin 2, SO pin 10, CLK pin 3 refused (SI pin 2 is a data "
        "pin, and data pins are inputs now (control bit 5))\n");
}

TEST_F(ParallelPortDebug, LevelZeroSilencesIt) {
    ASSERT_EQ(jtag_set_debug(1), BENCHRIG_OK);
    ASSERT_EQ(jtag_set_debug(0), BENCHRIG_OK);
    testing::internal::CaptureStderr();
    write_parallel_port(0x379, 1);
    write_parallel_port(0x378, 256);
    read_parallel_port(0x300);
    scan_register("1010");
    parallel_port_scan(10, 2, 3, "1", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The GPIB level does not switch the parallel port's lines on.
TEST_F(ParallelPortDebug, TheGpibLevelDoesNotCount) {
    ASSERT_EQ(set_debug_gpib(1), BENCHRIG_OK);
    testing::internal::CaptureStderr();
    read_parallel_port(0x300);
    const std::string printed = testing::internal::GetCapturedStderr();
    set_debug_gpib(0);
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace benchrig_test
