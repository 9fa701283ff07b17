// Benches other than the default one seen through the library's C entry
// points: this test program builds the entry points in and puts a bench
// made from a changed default model in place of the process's bench.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/default_bench.hpp"
#include "debug_capture.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {
namespace {

using benchrig::BenchModel;
using benchrig::PortLineWire;

void install(const BenchModel& model) { benchrig::process_bench() = benchrig::build_bench(model); }

std::string gpib_debug(auto body) { return printed_with_debug(set_debug_gpib, 1, body); }

TEST(CustomBenchGpib, ASlowSupplysReplyIsWaitedForWithinTheTimeout) {
    BenchModel model = benchrig::default_bench();
    model.instruments[0].model.response_delay_ms = 3;
    install(model);
    const std::string identity = model.instruments[0].model.identity;

    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    Reply reply;
    EXPECT_EQ(gpib_debug([&] { reply = query(supply, "*IDN?"); }),
              "gpib: write 5 \"*IDN?\" (5 bytes)\n"
              "gpib: read 5 -> \"" +
                  identity + "\" (28 bytes)\n");
    EXPECT_EQ(reply.result, static_cast<int>(identity.size()));
    EXPECT_EQ(reply.text, identity);

    // Too short a timeout: the read times out and the reply stays queued.
    ASSERT_EQ(set_gpib_timeout(0), BENCHRIG_OK);
    EXPECT_EQ(gpib_debug([&] { reply = query(supply, "*OPC?"); }),
              "gpib: write 5 \"*OPC?\" (5 bytes)\n"
              "gpib: read 5: timeout after 0 ms (reply not ready)\n");
    EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(reply.text, "");
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    reply = read(supply);
    EXPECT_EQ(reply.result, 1);
    EXPECT_EQ(reply.text, "1");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
}

TEST(CustomBenchGpib, CrLfTerminatorsInAndOut) {
    BenchModel model = benchrig::default_bench();
    model.instruments[0].model.input_terminator = "\r\n";
    model.instruments[0].model.output_terminator = "\r\n";
    install(model);
    ASSERT_EQ(set_gpib_timeout(20), BENCHRIG_OK);
    EXPECT_EQ(write(supply, "VOLT 1.5\r\nOUTP ON\r\n"), 19);
    EXPECT_EQ(reply_to(meter, "MEAS:VOLT:DC?"), "1.500000E+00");
    const Reply reply = query(supply, "VOLT?\r\n");
    EXPECT_EQ(reply.text, "1.500000E+00");
    EXPECT_EQ(reply.result, 12);
}

// BR-PX24's OUT4 (pin 15) drives Busy (pin 11, status bit 7, inverted) of
// the empty port, whose D0 (pin 2) drives IN5 (pin 6).
constexpr unsigned int out4 = 15, in5 = 6;

class CustomBenchWires : public ::testing::Test {
  protected:
    void SetUp() override {
        BenchModel model = benchrig::default_bench();
        model.port_line_wires = {
            PortLineWire{{"BR-PX24", "OUT4"}, BENCHRIG_PPORT_LPT3, 11},
            PortLineWire{{"BR-PX24", "IN5"}, BENCHRIG_PPORT_LPT3, 2},
        };
        install(model);
    }

    static int busy_bit() { return read_parallel_port(BENCHRIG_PPORT_LPT3 + 1) & 0x80; }

    static int pin(unsigned int number) {
        signed char level = -1;
        EXPECT_EQ(VTXScanGetPin(number, &level), 1);
        return level;
    }
};

TEST_F(CustomBenchWires, ABoardOutputUnderExtestShowsInTheStatusRegister) {
    EXPECT_EQ(busy_bit(), 0x80);  // the output's safe 0 before EXTEST
    ASSERT_EQ(VTXScanSetPin(out4, 1), BENCHRIG_OK);
    EXPECT_EQ(busy_bit(), 0x00);
    ASSERT_EQ(VTXScanSetPin(out4, 0), BENCHRIG_OK);
    EXPECT_EQ(busy_bit(), 0x80);
}

TEST_F(CustomBenchWires, ADataLineShowsOnABoardInput) {
    ASSERT_EQ(write_parallel_port(BENCHRIG_PPORT_LPT3, 0x01), BENCHRIG_OK);
    EXPECT_EQ(pin(in5), 1);
    ASSERT_EQ(write_parallel_port(BENCHRIG_PPORT_LPT3, 0x00), BENCHRIG_OK);
    EXPECT_EQ(pin(in5), 0);
}

TEST_F(CustomBenchWires, ASampleScanCapturesTheDataLine) {
    // SAMPLE/PRELOAD into BR-PX24, BYPASS into the others: the data path is
    // BR-MCU7's bypass bit, BR-PX24's 24 cells and BR-GL3's bypass bit.
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    for (const unsigned int data : {0x01u, 0x00u}) {
        ASSERT_EQ(write_parallel_port(BENCHRIG_PPORT_LPT3, data), BENCHRIG_OK);
        ASSERT_EQ(jtag_scan_ir(12, "111100010111", out.data()), 12);
        ASSERT_EQ(jtag_scan_dr(26, std::string(26, '0').c_str(), out.data()), 26);
        const std::size_t in5_cell = 5;
        EXPECT_EQ(out[1 + 23 - in5_cell], data != 0 ? '1' : '0') << out.data();
    }
}

}  // namespace
}  // namespace benchrig_test
