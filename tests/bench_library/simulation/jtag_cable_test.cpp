// A JTAG cable on a simulated parallel port (the DLC5 wiring): the port's
// register writes clock the simulated chain on TCK's rising edges, its TDO
// shows on a status line, and the USB controller's pin functions notice
// when the cable moved the TAPs under them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench/parallel_port_scan.hpp"
#include "bench_file/default_bench.hpp"

namespace benchrig::sim::test {
namespace {

constexpr unsigned int port = 0x378;
// DLC5: TDI on D0 (pin 2), TCK on D1 (pin 3), TMS on D2 (pin 4), TDO on Select (pin 13).
constexpr std::uint8_t tck = 0x02, tms = 0x04;

BenchModel cabled_model() {
    BenchModel model = default_bench();
    model.parallel_port.ports[0].jtag_cable = JtagCableModel{3, 4, 2, 13};
    return model;
}

void clock_tms(ParallelPort& ports, std::string_view path) {
    for (const char bit : path) {
        const std::uint8_t level = bit == '1' ? tms : 0;
        for (const std::uint8_t value : {level, static_cast<std::uint8_t>(level | tck), level})
            ASSERT_EQ(ports.write(port, value).result, BENCHRIG_OK);
    }
}

TEST(JtagCable, TheChainReadsThroughThePortAsThroughTheController) {
    Bench bench = build_bench(cabled_model());
    auto ports = bench.lock_ports();
    clock_tms(ports.backend, "111110100");  // Test-Logic-Reset, then Shift-DR
    std::string out(65, '-');
    const auto scan =
        scan_through_pins(ports.backend, {2, 13, 3}, std::string(65, '0'), std::span<char>(out));
    ASSERT_EQ(scan.result, 65);
    EXPECT_EQ(out,
              "00010100110100110111000101101011"  // BR-MCU7 0x14D3716B
              "00100001000000100100010110000111"  // BR-PX24 0x21024587
              "0");                               // BR-GL3 in BYPASS
}

TEST(JtagCable, PinFunctionsLoadExtestAgainAfterTheCableMovedTheTaps) {
    Bench bench = build_bench(cabled_model());
    // OUT0 (pin 11) drives IN0 (pin 1) on the board.
    ASSERT_EQ(bench.lock_jtag().backend.set_pin(11, 1).result, BENCHRIG_OK);
    ASSERT_EQ(bench.lock_jtag().backend.read_pin(1).result, 1);
    // The cable resets the TAPs: every device holds IDCODE and drives its
    // pins by its own logic, OUT0 at its safe 0.
    clock_tms(bench.lock_ports().backend, "11111");
    // The pin functions' image comes back: OUT0 and IN0 at 1, OUT1 and
    // IN1 (pins 12 and 2) at 0.
    auto jtag = bench.lock_jtag();
    ASSERT_EQ(jtag.backend.prepare_pin_read(1).result, BENCHRIG_OK);
    for (const auto& [pin, level] : {std::pair{1u, 1}, {11u, 1}, {2u, 0}, {12u, 0}})
        EXPECT_EQ(jtag.backend.read_pin(pin).result, level) << "pin " << pin;
}

TEST(JtagCable, WhatABenchMayPlugIn) {
    struct Case {
        const char* what;
        void (*change)(BenchModel&);
        std::string fault;  // empty: none
    };
    const Case cases[] = {
        {"the DLC5 wiring", [](BenchModel&) {}, ""},
        {"the ByteBlaster wiring",
         [](BenchModel& m) {
             m.parallel_port.ports[0].jtag_cable = JtagCableModel{6, 7, 9, 11};
         },
         ""},
        {"no chain on the bench", [](BenchModel& m) { m.backend(Family::jtag).present = false; },
         "parallel_ports[0].jtag_cable: a JTAG cable on a simulated port reaches the chain only "
         "when the JTAG chain is simulated too"},
        {"a second cable",
         [](BenchModel& m) {
             m.parallel_port.ports[2].jtag_cable = JtagCableModel{3, 4, 2, 13};
         },
         "parallel_ports[2].jtag_cable: the chain has one TAP, and a cable on another port "
         "reaches it"},
        {"TDO on a control line",
         [](BenchModel& m) { m.parallel_port.ports[0].jtag_cable->tdo_pin = 14; },
         "parallel_ports[0].jtag_cable.tdo: pin 14 cannot be read by the port"},
        {"TCK on a status line",
         [](BenchModel& m) { m.parallel_port.ports[0].jtag_cable->tck_pin = 12; },
         "parallel_ports[0].jtag_cable.tck: pin 12 is not driven by the port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BenchModel model = cabled_model();
        c.change(model);
        const ModelFaults faults = check_bench(model);
        std::string found;
        for (const ModelFault& fault : faults.list())
            found += fault.path + ": " + fault.message + "\n";
        EXPECT_EQ(found, c.fault.empty() ? "" : c.fault + "\n");
    }
}

}  // namespace
}  // namespace benchrig::sim::test
