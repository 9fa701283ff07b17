// Bench models that do not hold together are refused when the simulated
// bench is built from them: the instruments' message settings, error
// queue and dialogues, and the wires between board pins and port lines.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_model_test_support.hpp"

namespace benchrig::sim::test {
namespace {

PortLineWire line_wire(std::string pin, unsigned int port, int port_pin) {
    return {.board_pin = {"BR-PX24", std::move(pin)}, .port_address = port, .port_pin = port_pin};
}

constexpr unsigned int scan_port = 0x378;   // shift register: SI 2, CLK 3, SO 10
constexpr unsigned int empty_port = 0x3BC;  // nothing plugged in

TEST(BenchModelCheck, RefusesWhatDoesNotHoldTogether) {
    struct Case {
        const char* what;
        std::function<void(BenchModel&)> spoil;
    };
    const auto instrument = [](std::function<void(InstrumentModel&)> change) {
        return [change](BenchModel& b) { change(supply(b)); };
    };
    const auto wires = [](std::vector<PortLineWire> added) {
        return [added](BenchModel& b) { b.port_line_wires = added; };
    };
    const Case cases[] = {
        {"empty input terminator", instrument([](auto& m) { m.input_terminator.clear(); })},
        {"empty output terminator", instrument([](auto& m) { m.output_terminator.clear(); })},
        {"negative response delay", instrument([](auto& m) { m.response_delay_ms = -1; })},
        {"error queue of no entries", instrument([](auto& m) { m.error_queue_capacity = 0; })},
        {"power-on error code 0", instrument([](auto& m) {
             m.initial_errors = {{0, "No error"}};
         })},
        {"as many power-on errors as the queue holds", instrument([](auto& m) {
             m.error_queue_capacity = 2;
             m.initial_errors = {{-314, "a"}, {-315, "b"}};
         })},
        {"power-on event status above 255",
         instrument([](auto& m) { m.initial_event_status = 256; })},
        {"negative power-on event status",
         instrument([](auto& m) { m.initial_event_status = -1; })},
        {"malformed dialogue header", instrument([](auto& m) {
             m.dialogues = {{"[SYSTem:BEEPer?", "1"}};
         })},
        {"dialogue with an empty parameter", instrument([](auto& m) {
             m.dialogues = {{"TRIGger:SOURce A,,B", ""}};
         })},
        {"query dialogue without a reply", instrument([](auto& m) {
             m.dialogues = {{"SYSTem:BEEPer?", ""}};
         })},
        {"dialogue on a common command", instrument([](auto& m) {
             m.dialogues = {{"*IDN?", "someone else"}};
         })},
        {"dialogue on a mandatory SCPI query", instrument([](auto& m) {
             m.dialogues = {{"SYSTem:ERRor?", "0"}};
         })},
        {"dialogue on a command of the model, another spelling", instrument([](auto& m) {
             m.dialogues = {{"VOLTage:LEVel?", "1"}};
         })},
        {"dialogue on a setter of the model, with a parameter", instrument([](auto& m) {
             m.dialogues = {{"SOURce:VOLTage 3", ""}};
         })},
        {"two dialogues of one header and parameter", instrument([](auto& m) {
             m.dialogues = {{"TRIGger:SOURce BUS", ""}, {"TRIG[:SEQuence]:SOUR bus", ""}};
         })},
        {"two commands of the model one header reaches",
         instrument([](auto& m) { m.commands.push_back(m.commands.front()); })},
        {"wire from an unknown device",
         [](BenchModel& b) {
             b.port_line_wires = {{{"BR-XX", "IN5"}, empty_port, 2}};
         }},
        {"wire from an unknown pin", wires({line_wire("IN9", empty_port, 2)})},
        {"wire from a control cell", wires({line_wire("", empty_port, 2)})},
        {"wire to an unknown port", wires({line_wire("IN5", 0x300, 2)})},
        {"port pin 0", wires({line_wire("IN5", empty_port, 0)})},
        {"port pin 26", wires({line_wire("IN5", empty_port, 26)})},
        {"first ground pin", wires({line_wire("OUT4", empty_port, 18)})},
        {"last ground pin", wires({line_wire("OUT4", empty_port, 25)})},
        {"board input on a status line", wires({line_wire("IN5", empty_port, 10)})},
        {"board output on a control line", wires({line_wire("OUT4", empty_port, 1)})},
        {"two board pins drive one status line",
         wires({line_wire("OUT4", empty_port, 11), line_wire("OUT5", empty_port, 11)})},
        {"two port lines into one board input",
         wires({line_wire("IN5", empty_port, 2), line_wire("IN5", empty_port, 3)})},
        {"one wire given twice",
         wires({line_wire("OUT4", empty_port, 13), line_wire("OUT4", empty_port, 13)})},
        {"port line into a pin a board wire drives", wires({line_wire("IN0", empty_port, 2)})},
        {"board pin on a line the shift register drives",
         wires({line_wire("OUT4", scan_port, 10)})},
        {"board pin on a data line the shift register reads",
         wires({line_wire("OUT4", scan_port, 2)})},
    };
    for (const Case& c : cases) {
        BenchModel bench = default_bench();
        c.spoil(bench);
        EXPECT_THROW(build_bench(bench), std::invalid_argument) << c.what;
    }
}

TEST(BenchModelCheck, AcceptsWhatTheRefusalsAreCloseTo) {
    struct Case {
        const char* what;
        std::function<void(BenchModel&)> change;
    };
    const Case cases[] = {
        {"the default bench", [](BenchModel&) {}},
        {"dialogues of one header with other parameters",
         [](BenchModel& b) {
             supply(b).dialogues = {{"TRIGger:SOURce BUS", ""}, {"TRIGger:SOURce IMM", ""}};
         }},
        {"a command dialogue with a reply",
         [](BenchModel& b) {
             supply(b).dialogues = {{"TRIGger:SOURce BUS", "ok"}};
         }},
        {"power-on errors one below the capacity",
         [](BenchModel& b) {
             supply(b).error_queue_capacity = 2;
             supply(b).initial_errors = {{7, "Device specific"}};
         }},
        {"every kind of wire end",
         [](BenchModel& b) {
             b.port_line_wires = {line_wire("IN5", empty_port, 2),     // data drives an input
                                  line_wire("IN6", empty_port, 1),     // control drives an input
                                  line_wire("OUT4", empty_port, 11),   // an output drives status
                                  line_wire("OUT5", empty_port, 4),    // an output drives data
                                  line_wire("BIO0", empty_port, 3),    // both ways on data
                                  line_wire("OUT4", empty_port, 12)};  // one pin, two lines
         }},
        {"one port line into two board pins",
         [](BenchModel& b) {
             b.port_line_wires = {line_wire("IN5", empty_port, 2), line_wire("IN6", empty_port, 2)};
         }},
        {"a board input on a line the shift register reads",
         [](BenchModel& b) { b.port_line_wires = {line_wire("IN5", scan_port, 2)}; }},
    };
    for (const Case& c : cases) {
        BenchModel bench = default_bench();
        c.change(bench);
        EXPECT_NO_THROW(build_bench(bench)) << c.what;
    }
}

}  // namespace
}  // namespace benchrig::sim::test
