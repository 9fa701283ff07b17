// The default bench as the library built it in C++ before the default became
// a bench file: kept as the reference the shipped default.yaml must read to,
// field by field.
#include "reference_default_bench.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace benchrig_test {

using namespace benchrig;

namespace {

// Builds the whole bench model as plain values: a power supply and a multimeter, a scan chain of
// three devices and three parallel ports. Small builder functions each return one part, and
// reference_default_bench puts them together. The parts refer to each other by text, such as
// property, signal, device and pin names, and control cells by their position in a device's
// boundary list, so a renamed or moved entry must be changed wherever it is referred to. No state
// is shared, and each call builds a new model.
InstrumentModel power_supply() {
    InstrumentModel m;
    m.identity = "Benchrig,PS-3005,SIM0001,1.0";
    // Designated initializers must follow the order in which the struct declares its fields; a
    // field left out keeps its default. The output starts as 0.0, which is off for a boolean.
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
    // output_voltage takes the voltage property and is gated by output; output_current takes
    // output_voltage as its source. These names must match the entries above exactly.
    m.signals = {
        {.name = "output_voltage",
         .kind = SignalKind::gated_property,
         .property = "voltage",
         .gate = "output"},
        {.name = "output_current", .kind = SignalKind::load_current, .source = "output_voltage"},
    };
    // Headers are in SCPI notation: square brackets enclose parts that may be left out and
    // capitals give the short form, so "VOLT" and "SOUR:VOLT:LEV" both fit the first one. A query
    // is an entry of its own, ending in a question mark. MEASure names a signal as its reading,
    // not the property that was set.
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
    // There is one choice only, so the function can be set and queried but has no other value to
    // change to.
    m.properties = {
        {.name = "function",
         .type = PropertyType::choice,
         .choices = {"VOLTage"},
         .default_choice = "VOLTage"},
    };
    // A 10 Mohm input, as a DC voltmeter has: the supply sees it as its load.
    m.inputs = {{.name = "input", .load_ohms = 10.0e6}};
    // CONFigure only sets the function, and MEASure sets it and reads the input as well. READ? and
    // FETCh? are defined alike: both read the input and set nothing.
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

// The chain.
using enum CellFunction;
using enum InstructionAction;

BoundaryCellModel pin_cell(CellFunction function, std::string pin, unsigned number) {
    return {.function = function, .pin = std::move(pin), .pin_number = number};
}

// A driver that the control cell `control_at` switches off when it holds 0.
BoundaryCellModel switched_cell(CellFunction function, std::string pin, unsigned number,
                                std::size_t control_at) {
    // `control_at` is an index into the boundary list of the same device, so it is right only if
    // the control cell is pushed at that position. The disable value 0 equals the safe value of
    // control_cell, so a control cell at its safe value keeps this driver off.
    BoundaryCellModel cell = pin_cell(function, std::move(pin), number);
    cell.control = control_at;
    cell.disable_value = 0;
    return cell;
}

// Its safe value 0 keeps the drivers it controls off.
BoundaryCellModel control_cell() { return {.function = control, .safe_value = 0}; }

JtagDeviceModel controller() {
    JtagDeviceModel m;
    m.name = "BR-MCU7";
    // The instruction codes below are written as bit texts, and each must have as many digits as
    // this length, here four.
    m.ir_length = 4;
    // The lowest bit of an IDCODE is 1 and the manufacturer follows in the next 11 bits: 0x16B
    // shifted right by one is 0x0B5.
    m.idcode = 0x14D3716Bu;  // version 1, part number 0x4D37, manufacturer 0x0B5
    m.instructions = {
        {"EXTEST", "0000", extest},
        {"SAMPLE/PRELOAD", "0010", sample_preload},
        {"IDCODE", "0110", idcode},
        {"BYPASS", "1111", bypass},
    };
    // None of these cells has a control cell, so the two outputs cannot be switched off through
    // the boundary register. The position in the list is the cell's number.
    m.boundary = {
        pin_cell(input, "PA0", 3),
        pin_cell(input, "PA1", 4),
        pin_cell(output, "PB0", 9),
        pin_cell(output, "PB1", 10),
    };
    return m;
}

JtagDeviceModel port_expander() {
    JtagDeviceModel m;
    m.name = "BR-PX24";
    m.ir_length = 5;
    // Split up as for the controller: the low 12 bits are 0x587, and shifted right by one they
    // give 0x2C3.
    m.idcode = 0x21024587u;  // version 2, part number 0x1024, manufacturer 0x2C3
    m.instructions = {
        {"EXTEST", "00000", extest}, {"SAMPLE/PRELOAD", "00010", sample_preload},
        {"CLAMP", "00100", clamp},   {"HIGHZ", "00101", highz},
        {"IDCODE", "00110", idcode}, {"BYPASS", "11111", bypass},
    };
    // Cells 0-7 inputs IN0-IN7 on pins 1-8, cells 8-15 outputs OUT0-OUT7 on
    // pins 11-18, then the tri-state outputs and the bidirectional pins, each
    // after its own control cell.
    for (unsigned i = 0; i < 8; ++i)
        m.boundary.push_back(pin_cell(input, "IN" + std::to_string(i), 1 + i));
    // Follows the eight inputs, so OUT0 becomes cell 8 on pin 11 and OUT7 cell 15 on pin 18.
    for (unsigned i = 0; i < 8; ++i)
        m.boundary.push_back(pin_cell(output, "OUT" + std::to_string(i), 11 + i));
    // The order of the pushes from here on matters: 16 cells are in the list, so this one gets
    // index 16, which the next line passes as its control. A cell put in before it would make each
    // of the four indices below point at the wrong cell. The list ends with cell 23.
    m.boundary.push_back(control_cell());  // 16
    m.boundary.push_back(switched_cell(output, "TSO0", 21, 16));
    m.boundary.push_back(control_cell());  // 18
    m.boundary.push_back(switched_cell(output, "TSO1", 22, 18));
    m.boundary.push_back(control_cell());  // 20
    m.boundary.push_back(switched_cell(bidirectional, "BIO0", 25, 20));
    m.boundary.push_back(control_cell());  // 22
    m.boundary.push_back(switched_cell(bidirectional, "BIO1", 26, 22));
    return m;
}

JtagDeviceModel glue() {
    JtagDeviceModel m;
    m.name = "BR-GL3";
    m.ir_length = 3;
    // There is no IDCODE instruction, and accordingly idcode is left at its default.
    m.instructions = {
        {"EXTEST", "000", extest},
        {"SAMPLE/PRELOAD", "010", sample_preload},
        {"BYPASS", "111", bypass},
    };
    m.boundary = {pin_cell(input, "A", 1), pin_cell(output, "Y", 2)};
    return m;
}

// The driving pin comes first and the driven one second. Swapping the pairs still compiles, as all
// four parameters are strings.
PinWire wire(std::string from_device, std::string from_pin, std::string to_device,
             std::string to_pin) {
    return {{std::move(from_device), std::move(from_pin)},
            {std::move(to_device), std::move(to_pin)}};
}

JtagModel reference_scan_chain() {
    JtagModel model;
    // The order is part of the reference. Together the instruction registers have 4 + 5 + 3 = 12
    // bits and the boundary registers 4 + 24 + 2 = 30 cells.
    model.chain = {controller(), port_expander(), glue()};
    model.board.pin_device = "BR-PX24";
    // Most wires lead back into the port expander, and two cross between it and the controller,
    // one in each direction. TSO0 and BIO0 have control cells, so IN2 and IN3 can lose their
    // driver. BIO1 is wired as a receiver here, driven by OUT2.
    model.board.wires = {
        wire("BR-PX24", "OUT0", "BR-PX24", "IN0"),  wire("BR-PX24", "OUT1", "BR-PX24", "IN1"),
        wire("BR-PX24", "TSO0", "BR-PX24", "IN2"),  wire("BR-PX24", "BIO0", "BR-PX24", "IN3"),
        wire("BR-PX24", "OUT2", "BR-PX24", "BIO1"), wire("BR-MCU7", "PB0", "BR-PX24", "IN4"),
        wire("BR-PX24", "OUT3", "BR-MCU7", "PA0"),
    };
    model.board.undriven_level = 1;
    return model;
}

ParallelPortModel reference_parallel_port() {
    ParallelPortModel model;
    // The first port has a shift register whose initial contents need one digit for each of its
    // eight stages. The second has loopback wires only, and the third has nothing attached.
    model.ports = {
        {.base_address = 0x378,
         .shift_registers = {{.length = 8,
                              .serial_in_pin = 2,    // D0
                              .clock_pin = 3,        // D1
                              .serial_out_pin = 10,  // nAck
                              .initial_contents = "00000000"}}},
        // Two data bits straight through, one onto the inverted Busy line, and
        // an inverted and a plain control line, so every inversion shows.
        {.base_address = 0x278,
         .loopback_wires = {{.from_pin = 2, .to_pin = 15},     // D0 -> nError
                            {.from_pin = 3, .to_pin = 13},     // D1 -> Select
                            {.from_pin = 4, .to_pin = 11},     // D2 -> Busy
                            {.from_pin = 1, .to_pin = 12},     // nStrobe -> Paper-Out
                            {.from_pin = 16, .to_pin = 10}}},  // nInit -> nAck
        {.base_address = 0x3BC},
    };
    return model;
}

}  // namespace

BenchModel reference_default_bench() {
    BenchModel bench;
    bench.instruments = {
        {.name = "supply", .address = 5, .model = power_supply()},
        {.name = "meter", .address = 22, .model = multimeter()},
    };
    // The names must match the instruments above, the signal one of the supply's signals and the
    // input one of the meter's inputs.
    bench.connections = {
        {.from_instrument = "supply",
         .from_signal = "output_voltage",
         .to_instrument = "meter",
         .to_input = "input"},
    };
    bench.jtag = reference_scan_chain();
    bench.parallel_port = reference_parallel_port();
    return bench;
}

}  // namespace benchrig_test
