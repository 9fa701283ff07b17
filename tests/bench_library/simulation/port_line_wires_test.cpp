// Board pins wired to parallel-port lines: a port's data and control lines
// drive the board's inputs, and the board's outputs drive the port's status
// lines and its data lines while they are inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/default_bench.hpp"
#include "default_board_pins.hpp"

namespace benchrig::sim::test {
namespace {

using namespace benchrig_test::px24;

constexpr unsigned int port = 0x3BC;  // nothing else plugged in; inputs pulled up
constexpr unsigned int status = port + 1;
constexpr unsigned int control = port + 2;
constexpr std::uint8_t data_inputs = 0x20;

// IN5 (pin 6) <- D0, IN6 (pin 7) <- nStrobe, OUT4 (pin 15) -> Busy,
// TSO1 (pin 22) -> Select, OUT5 (pin 16) -> D2, BIO0 (pin 25) <-> D1.
constexpr unsigned in5 = 6, in6 = 7, out4 = 15, bio0_pin = bio0;

Bench wired_bench() {
    BenchModel model = default_bench();
    const auto wire = [](std::string pin, int port_pin) {
        return PortLineWire{{"BR-PX24", std::move(pin)}, port, port_pin};
    };
    model.port_line_wires = {wire("IN5", 2),   wire("IN6", 1),  wire("OUT4", 11),
                             wire("TSO1", 13), wire("OUT5", 4), wire("BIO0", 3)};
    return build_bench(model);
}

struct Action {
    enum class Kind { port_write, pin_set, reset } kind;
    unsigned int address_or_pin = 0;
    unsigned int value = 0;
};

Action port_write(unsigned int address, unsigned int value) {
    return {Action::Kind::port_write, address, value};
}
Action pin_set(unsigned int pin, unsigned int level) { return {Action::Kind::pin_set, pin, level}; }
Action chain_reset() { return {Action::Kind::reset}; }

void run(Bench& bench, const std::vector<Action>& actions) {
    for (const Action& a : actions) {
        switch (a.kind) {
            case Action::Kind::port_write:
                ASSERT_EQ(
                    bench.ports.backend->write(a.address_or_pin, static_cast<std::uint8_t>(a.value))
                        .result,
                    BENCHRIG_OK);
                break;
            case Action::Kind::pin_set:
                ASSERT_EQ(
                    bench.jtag.backend->set_pin(a.address_or_pin, static_cast<int>(a.value)).result,
                    BENCHRIG_OK);
                break;
            case Action::Kind::reset:
                ASSERT_EQ(bench.jtag.backend->reset().result, BENCHRIG_OK);
                break;
        }
    }
}

int pin_level(Bench& bench, unsigned int pin) {
    const int prepared = bench.jtag.backend->prepare_pin_read(pin).result;
    if (prepared < 0) return prepared;
    return bench.jtag.backend->read_pin(pin).result;
}

TEST(PortLineWires, PortLinesDriveBoardInputs) {
    struct Case {
        const char* what;
        std::vector<Action> actions;
        unsigned pin;
        int level;
    };
    const Case cases[] = {
        {"data low at power-on", {}, in5, 0},
        {"data bit set", {port_write(port, 0x01)}, in5, 1},
        {"data bit set, then cleared", {port_write(port, 0x01), port_write(port, 0x00)}, in5, 0},
        {"another data bit leaves it", {port_write(port, 0xfe)}, in5, 0},
        {"data pins as inputs drive nothing: the board's pull-up",
         {port_write(control, data_inputs)},
         in5,
         1},
        {"inverted nStrobe high at power-on", {}, in6, 1},
        {"control bit 0 pulls nStrobe low", {port_write(control, 0x01)}, in6, 0},
        {"bidirectional pin senses the data line", {port_write(port, 0x02)}, bio0_pin, 1},
        {"bidirectional pin senses it low", {port_write(port, 0xfd)}, bio0_pin, 0},
        {"unwired inputs keep their pull-up", {port_write(port, 0x00)}, in7, 1},
    };
    for (const Case& c : cases) {
        Bench bench = wired_bench();
        run(bench, c.actions);
        EXPECT_EQ(pin_level(bench, c.pin), c.level) << c.what;
    }
}

TEST(PortLineWires, BoardOutputsDrivePortLines) {
    struct Case {
        const char* what;
        std::vector<Action> actions;
        unsigned int address;
        std::uint8_t mask;
        std::uint8_t expected;
    };
    // Busy is status bit 7, inverted; Select is bit 4; D1 and D2 data bits 1 and 2.
    const Case cases[] = {
        {"output at its safe 0 before EXTEST: Busy low", {}, status, 0x80, 0x80},
        {"EXTEST drives it high", {pin_set(out4, 1)}, status, 0x80, 0x00},
        {"and low again", {pin_set(out4, 1), pin_set(out4, 0)}, status, 0x80, 0x80},
        {"reset gives the pin back to its safe 0",
         {pin_set(out4, 1), chain_reset()},
         status,
         0x80,
         0x80},
        {"tri-state output off: the port's pull-up", {}, status, 0x10, 0x10},
        {"tri-state output driving low", {pin_set(tso1, 0)}, status, 0x10, 0x00},
        {"tri-state output driving high", {pin_set(tso1, 1)}, status, 0x10, 0x10},
        {"unwired status lines keep their pull-up", {pin_set(out4, 1)}, status, 0x48, 0x48},
        {"output onto data pins that are inputs",
         {port_write(control, data_inputs), pin_set(out5, 1)},
         port,
         0x04,
         0x04},
        {"and driven low", {port_write(control, data_inputs), pin_set(out5, 0)}, port, 0x04, 0x00},
        {"data pins that are outputs read their register",
         {port_write(port, 0x00), pin_set(out5, 1)},
         port,
         0x04,
         0x00},
        {"bidirectional pin driving the data inputs",
         {port_write(control, data_inputs), pin_set(bio0_pin, 0)},
         port,
         0x02,
         0x00},
        {"bidirectional pin off: the port's pull-up",
         {port_write(control, data_inputs)},
         port,
         0x02,
         0x02},
    };
    for (const Case& c : cases) {
        Bench bench = wired_bench();
        run(bench, c.actions);
        const int read = bench.ports.backend->read(c.address).result;
        ASSERT_GE(read, 0) << c.what;
        EXPECT_EQ(read & c.mask, c.expected) << c.what;
    }
}

TEST(PortLineWires, ABoardPinDrivingADataLineReachesTheBoardInputsOnIt) {
    BenchModel model = default_bench();
    model.port_line_wires = {{{"BR-PX24", "OUT5"}, port, 4}, {{"BR-PX24", "IN7"}, port, 4}};
    struct Case {
        const char* what;
        std::vector<Action> actions;
        int level;
    };
    const Case cases[] = {
        {"the port drives the line", {port_write(port, 0x04), pin_set(out5, 0)}, 1},
        {"the port drives it low", {port_write(port, 0x00), pin_set(out5, 1)}, 0},
        {"data pins as inputs: the board output drives it",
         {port_write(control, data_inputs), pin_set(out5, 0)},
         0},
        {"and high", {port_write(control, data_inputs), pin_set(out5, 1)}, 1},
    };
    for (const Case& c : cases) {
        Bench bench = build_bench(model);
        run(bench, c.actions);
        EXPECT_EQ(pin_level(bench, in7), c.level) << c.what;
    }
}

TEST(PortLineWires, ABoardWithoutThemIsAsBefore) {
    Bench bench = build_bench(default_bench());
    ASSERT_EQ(bench.jtag.backend->set_pin(out4, 1).result, BENCHRIG_OK);
    EXPECT_EQ(bench.ports.backend->read(status).result & 0x80, 0x00);  // pulled-up Busy reads 0
    ASSERT_EQ(bench.ports.backend->write(port, 0x01).result, BENCHRIG_OK);
    EXPECT_EQ(pin_level(bench, in5), 1);  // the board's pull-up, whatever D0 does
    ASSERT_EQ(bench.ports.backend->write(port, 0x00).result, BENCHRIG_OK);
    EXPECT_EQ(pin_level(bench, in5), 1);
}

}  // namespace
}  // namespace benchrig::sim::test
