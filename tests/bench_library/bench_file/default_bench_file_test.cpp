// The shipped default bench file loads and describes the built-in bench the
// README and the library's header document: its instruments, its chain and
// the board's pins and wires, and its ports. How the bench behaves is the
// other tests' matter; this one holds the documented facts to the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "bench_file/default_bench_text.hpp"

namespace {

using namespace benchrig;

BenchModel loaded() {
    const ParsedBench parsed = parse_bench(default_bench_text(), default_bench_file_name);
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    return parsed.model.value_or(BenchModel{});
}

TEST(DefaultBenchFile, HoldsTheDocumentedInstruments) {
    const BenchModel bench = loaded();
    ASSERT_EQ(bench.instruments.size(), 2u);
    EXPECT_EQ(bench.instruments[0].address, BENCHRIG_SIM_SUPPLY_ADDRESS);
    EXPECT_EQ(bench.instruments[0].model.identity, "Benchrig,PS-3005,SIM0001,1.0");
    EXPECT_EQ(bench.instruments[1].address, BENCHRIG_SIM_METER_ADDRESS);
    EXPECT_EQ(bench.instruments[1].model.identity, "Benchrig,DM-4050,SIM0002,1.0");
    // The meter's input is wired to the supply's output.
    ASSERT_EQ(bench.connections.size(), 1u);
    EXPECT_EQ(bench.connections[0].from_instrument, bench.instruments[0].name);
    EXPECT_EQ(bench.connections[0].to_instrument, bench.instruments[1].name);
}

TEST(DefaultBenchFile, HoldsTheDocumentedChainAndBoard) {
    const BenchModel bench = loaded();
    struct Device {
        const char* name;
        int ir_length;
        std::optional<std::uint32_t> idcode;
        std::size_t cells;
    };
    const Device documented[] = {
        {"BR-MCU7", 4, 0x14D3716Bu, 4},
        {"BR-PX24", 5, 0x21024587u, 24},
        {"BR-GL3", 3, std::nullopt, 2},
    };
    ASSERT_EQ(bench.jtag.chain.size(), std::size(documented));
    for (std::size_t i = 0; i < std::size(documented); ++i) {
        const JtagDeviceModel& d = bench.jtag.chain[i];
        EXPECT_EQ(d.name, documented[i].name);
        EXPECT_EQ(d.ir_length, documented[i].ir_length) << d.name;
        EXPECT_EQ(d.idcode, documented[i].idcode) << d.name;
        EXPECT_EQ(d.boundary.size(), documented[i].cells) << d.name;
    }
    EXPECT_EQ(bench.jtag.board.pin_device, "BR-PX24");
    EXPECT_EQ(bench.jtag.board.undriven_level, 1);

    // The board device's pins by number, as the pin table documents them.
    std::vector<std::pair<unsigned, CellFunction>> pins;
    for (const BoundaryCellModel& cell : bench.jtag.chain[1].boundary) {
        if (cell.pin_number) pins.emplace_back(*cell.pin_number, cell.function);
    }
    std::vector<std::pair<unsigned, CellFunction>> expected;
    for (unsigned p = 1; p <= 8; ++p) expected.emplace_back(p, CellFunction::input);
    for (unsigned p = 11; p <= 18; ++p) expected.emplace_back(p, CellFunction::output);
    for (unsigned p : {21u, 22u}) expected.emplace_back(p, CellFunction::output);
    for (unsigned p : {25u, 26u}) expected.emplace_back(p, CellFunction::bidirectional);
    std::sort(pins.begin(), pins.end());
    EXPECT_EQ(pins, expected);

    // OUT0 to IN0, OUT1 to IN1, TSO0 to IN2, BIO0 to IN3, OUT2 to BIO1, and
    // between the devices BR-MCU7 PB0 to IN4 and OUT3 to BR-MCU7 PA0.
    std::vector<std::pair<std::string, std::string>> wires;
    for (const PinWire& w : bench.jtag.board.wires)
        wires.emplace_back(w.from.device + "." + w.from.pin, w.to.device + "." + w.to.pin);
    const std::vector<std::pair<std::string, std::string>> documented_wires = {
        {"BR-PX24.OUT0", "BR-PX24.IN0"},  {"BR-PX24.OUT1", "BR-PX24.IN1"},
        {"BR-PX24.TSO0", "BR-PX24.IN2"},  {"BR-PX24.BIO0", "BR-PX24.IN3"},
        {"BR-PX24.OUT2", "BR-PX24.BIO1"}, {"BR-MCU7.PB0", "BR-PX24.IN4"},
        {"BR-PX24.OUT3", "BR-MCU7.PA0"}};
    EXPECT_EQ(wires, documented_wires);
}

TEST(DefaultBenchFile, HoldsTheDocumentedPorts) {
    const BenchModel bench = loaded();
    const auto& ports = bench.parallel_port.ports;
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].base_address, BENCHRIG_PPORT_LPT1);
    ASSERT_EQ(ports[0].shift_registers.size(), 1u);
    const ShiftRegisterModel& shift = ports[0].shift_registers[0];
    EXPECT_EQ(std::tuple(shift.length, shift.serial_in_pin, shift.clock_pin, shift.serial_out_pin),
              std::tuple(8, 2, 3, 10));
    EXPECT_EQ(ports[1].base_address, BENCHRIG_PPORT_LPT2);
    // D0, D1 and D2 to nError, Select and Busy; nStrobe to Paper-Out; nInit to nAck.
    std::vector<std::pair<int, int>> loopback;
    for (const LoopbackWire& w : ports[1].loopback_wires)
        loopback.emplace_back(w.from_pin, w.to_pin);
    std::sort(loopback.begin(), loopback.end());
    EXPECT_EQ(loopback,
              (std::vector<std::pair<int, int>>{{1, 12}, {2, 15}, {3, 13}, {4, 11}, {16, 10}}));
    EXPECT_EQ(ports[2].base_address, BENCHRIG_PPORT_LPT3);
    EXPECT_TRUE(ports[2].shift_registers.empty() && ports[2].loopback_wires.empty());
}

TEST(DefaultBenchFile, IsTheDefaultBench) {
    // The library's default is that file, read once, with every family simulated.
    const BenchModel bench = default_bench();
    EXPECT_EQ(bench.instruments.size(), loaded().instruments.size());
    for (const FamilyInfo& family : families) {
        EXPECT_TRUE(bench.has(family.family)) << family.key;
        EXPECT_EQ(bench.backend(family.family).name, "simulation") << family.key;
    }
}

}  // namespace
