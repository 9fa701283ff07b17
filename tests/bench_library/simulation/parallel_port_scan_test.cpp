// The bit-banged scan over a port's registers, on simulated ports with
// shift registers on various pins and on a back end that fails mid-scan.
#include "bench/parallel_port_scan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_parallel_port.hpp"

namespace benchrig {
namespace {

using sim::SimulatedParallelPort;

constexpr unsigned int data = scan_port;
constexpr unsigned int control = scan_port + 2;

SimulatedParallelPort scan_port_with(PortModel port) {
    port.base_address = scan_port;
    return SimulatedParallelPort(ParallelPortModel{.ports = {port}});
}

SimulatedParallelPort shift_register_on(ScanWiring wiring, std::string contents) {
    return scan_port_with({.shift_registers = {{.length = static_cast<int>(contents.size()),
                                                .serial_in_pin = wiring.serial_in_pin,
                                                .clock_pin = wiring.clock_pin,
                                                .serial_out_pin = wiring.serial_out_pin,
                                                .initial_contents = contents}}});
}

struct Scanned {
    int result = 0;
    std::string dataout;
};

Scanned scan(ParallelPort& port, ScanWiring wiring, std::string_view datain, std::string dataout) {
    const ScanOutcome outcome = scan_through_pins(port, wiring, datain, dataout);
    return {outcome.result, dataout};
}

Scanned scan(ParallelPort& port, ScanWiring wiring, std::string_view datain) {
    return scan(port, wiring, datain, std::string(datain.size(), '-'));
}

// Every combination of plain and inverted pins: the register is read out
// as it stood and holds what was sent, in the same text order.
TEST(ParallelPortScan, ShiftsThroughAnyPinsHonouringInversions) {
    const ScanWiring wirings[] = {
        {.serial_in_pin = 2, .serial_out_pin = 10, .clock_pin = 3},   // all plain
        {.serial_in_pin = 1, .serial_out_pin = 11, .clock_pin = 14},  // all inverted
        {.serial_in_pin = 16, .serial_out_pin = 15, .clock_pin = 17},
        {.serial_in_pin = 9, .serial_out_pin = 13, .clock_pin = 2},
        {.serial_in_pin = 17, .serial_out_pin = 12, .clock_pin = 5},
    };
    for (const ScanWiring& wiring : wirings) {
        SCOPED_TRACE("SI " + std::to_string(wiring.serial_in_pin) + " CLK " +
                     std::to_string(wiring.clock_pin) + " SO " +
                     std::to_string(wiring.serial_out_pin));
        SimulatedParallelPort port = shift_register_on(wiring, "11001010");
        const Scanned first = scan(port, wiring, "01101001");
        EXPECT_EQ(first.result, 8);
        EXPECT_EQ(first.dataout, "11001010");
        EXPECT_EQ(port.shift_register_contents(scan_port, 0), "01101001");
        EXPECT_EQ(scan(port, wiring, "00000000").dataout, "01101001");
    }
}

TEST(ParallelPortScan, TheLastCharacterGoesFirst) {
    const ScanWiring wiring{.serial_in_pin = 2, .serial_out_pin = 10, .clock_pin = 3};
    SimulatedParallelPort port = shift_register_on(wiring, "0000");
    scan(port, wiring, "0001");
    // The '1' went in first, so it sits at serial out and comes out first.
    EXPECT_EQ(port.shift_register_contents(scan_port, 0), "0001");
    EXPECT_EQ(scan(port, wiring, "0").dataout, "1");
    EXPECT_EQ(scan(port, wiring, "00").dataout, "00");
}

TEST(ParallelPortScan, AScanLongerThanTheRegisterShowsItsDelay) {
    const ScanWiring wiring{.serial_in_pin = 2, .serial_out_pin = 10, .clock_pin = 3};
    SimulatedParallelPort port = shift_register_on(wiring, "10110011");
    const Scanned long_scan = scan(port, wiring, "110000000111");
    EXPECT_EQ(long_scan.result, 12);
    // The register's 8 bits first (on the right), then the 4 sent first.
    EXPECT_EQ(long_scan.dataout,
              "0111"
              "10110011");
    EXPECT_EQ(port.shift_register_contents(scan_port, 0), "11000000");
}

TEST(ParallelPortScan, OnlyItsOwnBitsChangeAndTheClockEndsLow) {
    // nStrobe is high after power-on: the scan lowers it before the first bit,
    // so the first rising edge is not lost.
    const ScanWiring wiring{.serial_in_pin = 16, .serial_out_pin = 15, .clock_pin = 1};
    SimulatedParallelPort port = shift_register_on(wiring, "0000");
    ASSERT_EQ(port.write(data, 0xa5).result, BENCHRIG_OK);
    ASSERT_EQ(port.write(control, 0x18).result, BENCHRIG_OK);
    ASSERT_TRUE(port.pin_levels(scan_port)[1]);
    EXPECT_EQ(scan(port, wiring, "1011").dataout, "0000");
    EXPECT_EQ(port.shift_register_contents(scan_port, 0), "1011");
    EXPECT_FALSE(port.pin_levels(scan_port)[1]);
    EXPECT_EQ(port.read(data).result, 0xa5);
    // nInit ends high (the last bit sent, the first character, was 1); bits 3 and 4 are as they
    // were.
    EXPECT_EQ(port.read(control).result, 0x18 | 0x04 | 0x01);
}

TEST(ParallelPortScan, PinsWithoutADeviceReadThePullUp) {
    const ScanWiring wiring{.serial_in_pin = 2, .serial_out_pin = 12, .clock_pin = 3};
    SimulatedParallelPort up = scan_port_with({.inputs_pulled_up = true});
    SimulatedParallelPort down = scan_port_with({.inputs_pulled_up = false});
    EXPECT_EQ(scan(up, wiring, "0101").dataout, "1111");
    EXPECT_EQ(scan(down, wiring, "0101").dataout, "0000");
}

TEST(ParallelPortScan, DataPinsSetAsInputsCannotDrive) {
    SimulatedParallelPort port = shift_register_on({2, 10, 3}, "0110");
    ASSERT_EQ(port.write(control, 0x20).result, BENCHRIG_OK);
    // The clock pin rose to its pull-up level, which clocked the register once.
    const std::string contents = port.shift_register_contents(scan_port, 0);
    EXPECT_EQ(contents, "1011");
    for (const ScanWiring wiring :
         {ScanWiring{2, 10, 3}, ScanWiring{2, 10, 1}, ScanWiring{1, 10, 3}}) {
        const Scanned refused = scan(port, wiring, "1111", "abcd");
        EXPECT_EQ(refused.result, BENCHRIG_E_BAD_PIN);
        EXPECT_EQ(refused.dataout, "abcd");
    }
    EXPECT_EQ(port.read(control).result, 0x20);
    EXPECT_EQ(port.shift_register_contents(scan_port, 0), contents);
    // Control pins still drive.
    EXPECT_EQ(scan(port, {16, 10, 1}, "1").result, 1);
}

TEST(ParallelPortScan, ABenchWithoutTheScanPortHasNoAddress) {
    SimulatedParallelPort elsewhere(ParallelPortModel{.ports = {{.base_address = 0x278}}});
    const Scanned refused = scan(elsewhere, {2, 10, 3}, "1", "x");
    EXPECT_EQ(refused.result, BENCHRIG_E_BAD_ADDRESS);
    EXPECT_EQ(refused.dataout, "x");
}

// A back end whose registers stop answering after a number of accesses.
class FailingPort final : public ParallelPort {
  public:
    explicit FailingPort(int accesses) : left_(accesses) {}
    PortAccess read(unsigned int) override { return access(0x00); }
    PortAccess write(unsigned int, std::uint8_t) override { return access(BENCHRIG_OK); }

  private:
    PortAccess access(int result) {
        if (left_-- <= 0) return {BENCHRIG_E_INTERNAL, "port gone"};
        return {result, {}};
    }
    int left_;
};

// Failing at each access in turn, until the back end lasts the whole scan.
TEST(ParallelPortScan, ABackEndFailureMidwayWritesNothing) {
    constexpr int enough = 100;
    int accesses = 0;
    for (; accesses < enough; ++accesses) {
        SCOPED_TRACE(accesses);
        FailingPort port(accesses);
        std::string dataout = "abcdef";
        const ScanOutcome outcome = scan_through_pins(port, {2, 10, 3}, "1111", dataout);
        if (outcome.result >= 0) {
            EXPECT_EQ(outcome.result, 4);
            EXPECT_EQ(dataout, "0000ef");
            break;
        }
        EXPECT_EQ(outcome.result, BENCHRIG_E_INTERNAL);
        EXPECT_EQ(outcome.refusal, "port gone");
        EXPECT_EQ(dataout, "abcdef");
    }
    EXPECT_GT(accesses, 4) << "the scan finished without reading each bit";
    EXPECT_LT(accesses, enough);
}

}  // namespace
}  // namespace benchrig
