#include "sim/default_bench.hpp"

#include "sim/default_parallel_port.hpp"
#include "sim/default_scan_chain.hpp"

namespace benchrig::sim {

namespace {

InstrumentModel power_supply() {
    InstrumentModel m;
    m.identity = "Benchrig,PS-3005,SIM0001,1.0";
    m.properties = {
        {.name = "voltage",
         .type = PropertyType::number,
         .default_number = 0.0,
         .minimum = 0.0,
         .maximum = 30.0,
         .unit = "V"},
        {.name = "current_limit",
         .type = PropertyType::number,
         .default_number = 1.0,
         .minimum = 0.0,
         .maximum = 5.0,
         .unit = "A"},
        {.name = "output", .type = PropertyType::boolean, .default_number = 0.0},
    };
    m.signals = {
        {.name = "output_voltage",
         .kind = SignalKind::gated_property,
         .property = "voltage",
         .gate = "output"},
        {.name = "output_current", .kind = SignalKind::load_current, .source = "output_voltage"},
    };
    m.commands = {
        {.header = "[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]",
         .action = CommandAction::set_property,
         .property = "voltage"},
        {.header = "[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?",
         .action = CommandAction::query_property,
         .property = "voltage"},
        {.header = "[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]",
         .action = CommandAction::set_property,
         .property = "current_limit"},
        {.header = "[SOURce:]CURRent[:LEVel][:IMMediate][:AMPLitude]?",
         .action = CommandAction::query_property,
         .property = "current_limit"},
        {.header = "OUTPut[:STATe]", .action = CommandAction::set_property, .property = "output"},
        {.header = "OUTPut[:STATe]?",
         .action = CommandAction::query_property,
         .property = "output"},
        {.header = "MEASure[:SCALar]:VOLTage[:DC]?",
         .action = CommandAction::query_signal,
         .reading = "output_voltage"},
        {.header = "MEASure[:SCALar]:CURRent[:DC]?",
         .action = CommandAction::query_signal,
         .reading = "output_current"},
    };
    return m;
}

InstrumentModel multimeter() {
    InstrumentModel m;
    m.identity = "Benchrig,DM-4050,SIM0002,1.0";
    m.properties = {
        {.name = "function",
         .type = PropertyType::choice,
         .choices = {"VOLTage"},
         .default_choice = "VOLTage"},
    };
    // A 10 Mohm input, as a DC voltmeter has: the supply sees it as its load.
    m.inputs = {{.name = "input", .load_ohms = 10.0e6}};
    m.commands = {
        {.header = "CONFigure[:SCALar]:VOLTage[:DC]",
         .action = CommandAction::set_fixed,
         .property = "function",
         .fixed = "VOLTage"},
        {.header = "CONFigure?", .action = CommandAction::query_property, .property = "function"},
        {.header = "MEASure[:SCALar]:VOLTage[:DC]?",
         .action = CommandAction::query_input,
         .reading = "input",
         .also_sets_property = "function",
         .also_sets_to = "VOLTage"},
        {.header = "READ?", .action = CommandAction::query_input, .reading = "input"},
        {.header = "FETCh?", .action = CommandAction::query_input, .reading = "input"},
    };
    return m;
}

}  // namespace

BenchModel default_bench() {
    BenchModel bench;
    bench.instruments = {
        {.name = "supply", .address = default_supply_address, .model = power_supply()},
        {.name = "meter", .address = default_meter_address, .model = multimeter()},
    };
    bench.connections = {
        {.from_instrument = "supply",
         .from_signal = "output_voltage",
         .to_instrument = "meter",
         .to_input = "input"},
    };
    bench.jtag = default_scan_chain();
    bench.parallel_port = default_parallel_port();
    return bench;
}

}  // namespace benchrig::sim
