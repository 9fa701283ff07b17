// The simulated bus built from bench data: a bench that does not hold
// together is refused, and the behaviour follows the data, not code per
// instrument.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "bench_file/default_bench.hpp"

namespace benchrig::sim {
namespace {

std::string ask(SimulatedGpibBus& bus, int address, std::string_view command) {
    EXPECT_EQ(bus.write(address, command).result, static_cast<int>(command.size()));
    const GpibTransfer reply = bus.read(address, BENCHRIG_GPIB_REPLY_CAPACITY - 1);
    EXPECT_GE(reply.result, 0) << command;
    return reply.data;
}

PropertyModel& property(BenchModel& bench, std::size_t instrument, std::string_view name) {
    for (PropertyModel& p : bench.instruments.at(instrument).model.properties) {
        if (p.name == name) return p;
    }
    throw std::logic_error("no such property in the default bench");
}

TEST(SimulatedBenchData, TheDefaultBenchBuilds) {
    const BenchModel bench = default_bench();
    ASSERT_EQ(bench.instruments.size(), 2u);
    EXPECT_EQ(bench.instruments[0].address, default_supply_address);
    EXPECT_EQ(bench.instruments[1].address, default_meter_address);
    EXPECT_NO_THROW(SimulatedGpibBus{bench});
}

TEST(SimulatedBenchData, InconsistentBenchesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(BenchModel&)> spoil;
    };
    const Case cases[] = {
        {"address taken twice",
         [](BenchModel& b) { b.instruments[1].address = b.instruments[0].address; }},
        {"address 0", [](BenchModel& b) { b.instruments[0].address = 0; }},
        {"address 31", [](BenchModel& b) { b.instruments[0].address = 31; }},
        {"unknown source instrument",
         [](BenchModel& b) { b.connections[0].from_instrument = "scope"; }},
        {"unknown signal", [](BenchModel& b) { b.connections[0].from_signal = "hum"; }},
        {"unknown input", [](BenchModel& b) { b.connections[0].to_input = "aux"; }},
        {"two sources on one input",
         [](BenchModel& b) { b.connections.push_back(b.connections[0]); }},
        {"command on an unknown property",
         [](BenchModel& b) { b.instruments[0].model.commands[0].property = "power"; }},
        {"malformed header",
         [](BenchModel& b) { b.instruments[0].model.commands[0].header = "[VOLT"; }},
        {"query header on a setter",
         [](BenchModel& b) { b.instruments[0].model.commands[0].header = "VOLT?"; }},
        {"default outside limits",
         [](BenchModel& b) { property(b, 0, "voltage").default_number = 31.0; }},
        {"unknown choice",
         [](BenchModel& b) { property(b, 1, "function").default_choice = "OHMS"; }},
        {"gate that is not there",
         [](BenchModel& b) { b.instruments[0].model.signals[0].gate = "relay"; }},
        {"load current of a current",
         [](BenchModel& b) { b.instruments[0].model.signals[1].source = "output_current"; }},
    };
    for (const Case& c : cases) {
        BenchModel bench = default_bench();
        c.spoil(bench);
        EXPECT_THROW(SimulatedGpibBus{bench}, std::invalid_argument) << c.what;
    }
}

TEST(SimulatedBenchData, ABenchOfTwoMetersLoadsTheSupplyTwice) {
    BenchModel bench = default_bench();
    Placement second = bench.instruments[1];
    second.name = "meter2";
    second.address = 23;
    bench.instruments.push_back(second);
    bench.connections.push_back({"supply", "output_voltage", "meter2", "input"});
    SimulatedGpibBus bus(bench);

    ASSERT_EQ(bus.write(5, "VOLT 10;OUTP ON").result, 15);
    EXPECT_EQ(ask(bus, 22, "READ?"), "1.000000E+01");
    EXPECT_EQ(ask(bus, 23, "READ?"), "1.000000E+01");
    EXPECT_EQ(ask(bus, 5, "MEAS:CURR?"), "2.000000E-06");  // 10 V over two 10 Mohm inputs
}

TEST(SimulatedBenchData, LimitsAndIdentityComeFromTheModel) {
    BenchModel bench = default_bench();
    bench.instruments[0].model.identity = "Acme,X1,42,0.1";
    property(bench, 0, "voltage").maximum = 60.0;
    bench.connections.clear();
    SimulatedGpibBus bus(bench);

    EXPECT_EQ(ask(bus, 5, "*IDN?"), "Acme,X1,42,0.1");
    EXPECT_EQ(ask(bus, 5, "VOLT 45;OUTP ON;VOLT?"), "4.500000E+01");
    EXPECT_EQ(ask(bus, 5, "SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(ask(bus, 22, "READ?"), "0.000000E+00");      // input wired to nothing
    EXPECT_EQ(ask(bus, 5, "MEAS:CURR?"), "0.000000E+00");  // no load
}

}  // namespace
}  // namespace benchrig::sim
