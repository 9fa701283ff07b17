// The simulated parallel ports built from their model: the registers drive
// and read the DB-25 pins in the standard layout, the devices on the pins
// follow them, and a model that does not hold together is refused.
#include "backends/simulation/simulated_parallel_port.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench_file/default_bench.hpp"

namespace benchrig::sim {
namespace {

constexpr unsigned int base = 0x378;
constexpr unsigned int data = base;
constexpr unsigned int status = base + 1;
constexpr unsigned int control = base + 2;

SimulatedParallelPort one_port(PortModel port) {
    port.base_address = base;
    return SimulatedParallelPort(ParallelPortModel{.ports = {port}});
}

int read(SimulatedParallelPort& port, unsigned int address) { return port.read(address).result; }

void write(SimulatedParallelPort& port, unsigned int address, std::uint8_t value) {
    ASSERT_EQ(port.write(address, value).result, BENCHRIG_OK);
}

TEST(SimulatedParallelPort, PortsStartAsAfterPowerOn) {
    SimulatedParallelPort ports(default_bench().parallel_port);
    for (const unsigned int port :
         {BENCHRIG_PPORT_LPT1, BENCHRIG_PPORT_LPT2, BENCHRIG_PPORT_LPT3}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(read(ports, port), 0x00);
        EXPECT_EQ(read(ports, port + 2), 0x00);
        const PinLevels pins = ports.pin_levels(port);
        for (int pin = 2; pin <= 9; ++pin) EXPECT_FALSE(pins[pin]) << "pin " << pin;
        EXPECT_TRUE(pins[1]);
        EXPECT_TRUE(pins[14]);
        EXPECT_FALSE(pins[16]);
        EXPECT_TRUE(pins[17]);
    }
    // Nothing plugged in: every status pin pulled up, so only Busy reads 0.
    EXPECT_EQ(read(ports, BENCHRIG_PPORT_LPT3 + 1), 0x78);
    EXPECT_EQ(ports.shift_register_contents(BENCHRIG_PPORT_LPT1, 0), "00000000");
}

TEST(SimulatedParallelPort, InputsPulledDownReadLow) {
    SimulatedParallelPort port = one_port({.inputs_pulled_up = false});
    EXPECT_EQ(read(port, status), 0x80);
}

// Each signal pin wired by a loopback plug onto a status pin: the register
// bit behind the output shows on the status bit behind the input.
TEST(SimulatedParallelPort, LoopbackShowsEachOutputOnItsStatusBit) {
    struct Case {
        int from_pin;
        unsigned int written_register;
        std::uint8_t written_bit;
        int to_pin;
        std::uint8_t status_bit;
        bool shows_inverted;  // the status bit is 0 while the written bit is 1
    };
    const Case cases[] = {
        // Data bits onto nError (status bit 3), one by one.
        {2, data, 0x01, 15, 0x08, false},
        {3, data, 0x02, 15, 0x08, false},
        {4, data, 0x04, 15, 0x08, false},
        {5, data, 0x08, 15, 0x08, false},
        {6, data, 0x10, 15, 0x08, false},
        {7, data, 0x20, 15, 0x08, false},
        {8, data, 0x40, 15, 0x08, false},
        {9, data, 0x80, 15, 0x08, false},
        // D0 onto each status pin; Busy is inverted.
        {2, data, 0x01, 13, 0x10, false},
        {2, data, 0x01, 12, 0x20, false},
        {2, data, 0x01, 10, 0x40, false},
        {2, data, 0x01, 11, 0x80, true},
        // The control lines onto nError; all but nInit are inverted.
        {1, control, 0x01, 15, 0x08, true},
        {14, control, 0x02, 15, 0x08, true},
        {16, control, 0x04, 15, 0x08, false},
        {17, control, 0x08, 15, 0x08, true},
        // Two inversions cancel.
        {1, control, 0x01, 11, 0x80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pin " + std::to_string(c.from_pin) + " -> pin " + std::to_string(c.to_pin));
        for (const bool pulled_up : {true, false}) {
            SimulatedParallelPort port = one_port(
                {.inputs_pulled_up = pulled_up, .loopback_wires = {{c.from_pin, c.to_pin}}});
            write(port, c.written_register, c.written_bit);
            EXPECT_EQ((read(port, status) & c.status_bit) != 0, !c.shows_inverted);
            write(port, c.written_register, 0x00);
            EXPECT_EQ((read(port, status) & c.status_bit) != 0, c.shows_inverted);
        }
    }
}

TEST(SimulatedParallelPort, DataAndControlReadBackWhatWasWritten) {
    struct Case {
        unsigned int address;
        std::uint8_t written;
        int read;
    };
    const Case cases[] = {
        {data, 0xa5, 0xa5},    {data, 0xff, 0xff},
        {control, 0x1f, 0x1f}, {control, 0xc0, 0x00},  // reserved bits read 0
        {control, 0xff, 0x3f},
    };
    SimulatedParallelPort port = one_port({});
    for (const Case& c : cases) {
        write(port, c.address, c.written);
        EXPECT_EQ(read(port, c.address), c.read) << std::hex << c.address << " " << +c.written;
    }
    write(port, control, 0x00);
    EXPECT_EQ(read(port, data), 0xff) << "a control write changed the data register";
}

TEST(SimulatedParallelPort, DirectionBitTurnsTheDataPinsIntoInputs) {
    for (const bool pulled_up : {true, false}) {
        SCOPED_TRACE(pulled_up ? "pulled up" : "pulled down");
        const std::uint8_t idle = pulled_up ? 0xff : 0x00;
        // nInit is looped back onto D7, which shows it only while the data pins are inputs.
        SimulatedParallelPort port =
            one_port({.inputs_pulled_up = pulled_up, .loopback_wires = {{16, 9}}});
        write(port, data, 0x5a);
        write(port, control, 0x20);  // nInit low: D7 shows it, the others idle
        EXPECT_EQ(read(port, data), idle & 0x7f);
        EXPECT_EQ(port.pin_levels(base)[2], pulled_up);
        write(port, control, 0x24);  // nInit high
        EXPECT_EQ(read(port, data), idle | 0x80);
        write(port, data, 0x33);  // kept for when the pins drive again
        EXPECT_EQ(read(port, data), idle | 0x80);
        write(port, control, 0x04);
        EXPECT_EQ(read(port, data), 0x33);
    }
}

TEST(SimulatedParallelPort, TheStatusRegisterRefusesWrites) {
    SimulatedParallelPort port = one_port({.loopback_wires = {{2, 15}}});
    const int before = read(port, status);
    const PortAccess access = port.write(status, 0x00);
    EXPECT_EQ(access.result, BENCHRIG_E_BAD_ADDRESS);
    EXPECT_EQ(access.refusal, "status register is read-only");
    EXPECT_EQ(read(port, status), before);
}

TEST(SimulatedParallelPort, AddressesWithoutARegisterAreRefused) {
    SimulatedParallelPort ports(default_bench().parallel_port);
    for (const unsigned int address : {0x000u, 0x300u, 0x377u, 0x37bu, 0x277u, 0x27bu, 0x3bbu,
                                       0x3bfu, 0x10378u, 0x1037au, 0xffffffffu}) {
        SCOPED_TRACE(address);
        const PortAccess read_access = ports.read(address);
        EXPECT_EQ(read_access.result, BENCHRIG_E_BAD_ADDRESS);
        EXPECT_EQ(read_access.refusal, "no port there");
        EXPECT_EQ(ports.write(address, 0x01).result, BENCHRIG_E_BAD_ADDRESS);
    }
    for (const unsigned int port : {BENCHRIG_PPORT_LPT1, BENCHRIG_PPORT_LPT2, BENCHRIG_PPORT_LPT3})
        EXPECT_EQ(read(ports, port), 0x00) << "a refused write reached port " << port;
}

TEST(SimulatedParallelPort, AShiftRegisterClocksOnRisingEdgesOnly) {
    // Serial in on D0, clock on D1, serial out on nAck (status bit 6).
    SimulatedParallelPort port =
        one_port({.shift_registers = {{.serial_in_pin = 2, .clock_pin = 3, .serial_out_pin = 10}}});
    const auto contents = [&] { return port.shift_register_contents(base, 0); };
    write(port, data, 0x01);  // serial in high, clock low
    EXPECT_EQ(contents(), "00000000");
    write(port, data, 0x03);  // rising edge
    EXPECT_EQ(contents(), "10000000");
    write(port, data, 0x02);  // clock stays high
    write(port, data, 0x00);  // falling edge
    EXPECT_EQ(contents(), "10000000");
    for (int edge = 0; edge < 6; ++edge) {
        write(port, data, 0x00);
        write(port, data, 0x02);
    }
    EXPECT_EQ(contents(), "00000010");
    EXPECT_EQ(read(port, status) & 0x40, 0x00);
    write(port, data, 0x00);
    write(port, data, 0x02);
    EXPECT_EQ(contents(), "00000001");
    EXPECT_EQ(read(port, status) & 0x40, 0x40) << "serial out does not show the last stage";
}

TEST(SimulatedParallelPort, InconsistentModelsAreRefused) {
    const auto shift = [](int in, int clock, int out) {
        return ShiftRegisterModel{.serial_in_pin = in, .clock_pin = clock, .serial_out_pin = out};
    };
    struct Case {
        const char* what;
        std::function<void(ParallelPortModel&)> spoil;
    };
    const Case cases[] = {
        {"ports overlapping", [](ParallelPortModel& m) { m.ports[1].base_address = 0x37a; }},
        {"port at the top of I/O space",
         [](ParallelPortModel& m) { m.ports[2].base_address = 0xfffffffe; }},
        {"serial in on a status pin",
         [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(10, 3, 11)}; }},
        {"clock on a ground pin",
         [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(2, 18, 11)}; }},
        {"serial out on a control pin",
         [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(2, 3, 1)}; }},
        {"pin 0", [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(0, 3, 10)}; }},
        {"pin 26", [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(2, 26, 10)}; }},
        {"serial in and clock on one pin",
         [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(2, 2, 10)}; }},
        {"serial out on its own serial in",
         [&](ParallelPortModel& m) { m.ports[2].shift_registers = {shift(2, 3, 2)}; }},
        {"no stages", [](ParallelPortModel& m) { m.ports[0].shift_registers[0].length = 0; }},
        {"contents too short",
         [](ParallelPortModel& m) { m.ports[0].shift_registers[0].initial_contents = "0101"; }},
        {"contents not bits",
         [](ParallelPortModel& m) { m.ports[0].shift_registers[0].initial_contents = "0101010x"; }},
        {"loopback from a status pin",
         [](ParallelPortModel& m) {
             m.ports[2].loopback_wires = {{10, 15}};
         }},
        {"loopback onto a control pin",
         [](ParallelPortModel& m) {
             m.ports[2].loopback_wires = {{2, 14}};
         }},
        {"two wires onto one pin",
         [](ParallelPortModel& m) {
             m.ports[2].loopback_wires = {{2, 15}, {3, 15}};
         }},
        {"a wire onto the shift register's serial out",
         [](ParallelPortModel& m) {
             m.ports[0].loopback_wires = {{4, 10}};
         }},
        {"a wire from a pin a device drives",
         [](ParallelPortModel& m) {
             m.ports[2].loopback_wires = {{2, 9}, {9, 15}};
         }},
    };
    for (const Case& c : cases) {
        ParallelPortModel model = default_bench().parallel_port;
        c.spoil(model);
        EXPECT_THROW(SimulatedParallelPort{model}, std::invalid_argument) << c.what;
    }
    EXPECT_NO_THROW(SimulatedParallelPort{default_bench().parallel_port});
}

}  // namespace
}  // namespace benchrig::sim
