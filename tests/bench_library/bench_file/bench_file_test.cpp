// Bench files: what a well-formed file reads to, and the one diagnostic
// each kind of fault gives, with its line and key.
#include "bench_file/bench_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "model/serial_line_model.hpp"
#include "one_device_chain.hpp"

namespace benchrig::sim {
namespace {

// The smallest chain a bench can have, appended to the cases that are about
// something else, below their own lines.
using benchrig::test::one_device_chain;

std::string with_chain(std::string_view text) {
    return std::string(text) + std::string(one_device_chain) + "  board: {pin_device: U1}\n";
}

// The chain above at lines 2 to 12, for the cases about its board.
std::string board(std::string_view text) {
    return "version: 1\n" + std::string(one_device_chain) + std::string(text);
}

std::string diagnostics_of(const std::string& text) {
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    EXPECT_EQ(parsed.model.has_value(), parsed.diagnostics.empty());
    std::string joined;
    for (const BenchDiagnostic& d : parsed.diagnostics) joined += d.text() + "\n";
    return joined;
}

TEST(BenchFile, EachFaultIsReportedOnceWithItsLineAndKey) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const std::string supply =
        "version: 1\ninstruments:\n  - {name: psu, address: 5, identity: P}\n";
    const Case cases[] = {
        // The document itself.
        {"version: 1\ninstruments: [\n", "b.yaml:3: YAML syntax: end of sequence flow not found\n"},
        {"- just\n- a list\n", "b.yaml:1: expected a mapping of keys to values\n"},
        // A stray flow indicator, at which the YAML parser reports empty
        // documents without end.
        {"  , maximum: 10, unit: ohm}\n", "b.yaml:1: expected a mapping of keys to values\n"},
        {"{}", "b.yaml:1: version: required key is missing\n"},
        {"version: 1\n---\nversion: 1\n", "b.yaml:3: a bench file holds one YAML document\n"},
        {"version: 2\n", "b.yaml:1: version: unknown version 2 (this library reads version 1)\n"},
        {"version: one\n", "b.yaml:1: version: expected an integer\n"},
        {with_chain("version: 1\ncolour: red\n"),
         "b.yaml:2: colour: unknown key (the keys here: version, backends, "
         "instruments, connections, jtag, parallel_ports)\n"},
        // A control byte of the file, in a key or a parser's message, is written out.
        {with_chain("version: 1\n\"col\\nour\\x01\": red\n"),
         "b.yaml:2: col\\nour\\x01: unknown key (the keys here: version, backends, "
         "instruments, connections, jtag, parallel_ports)\n"},
        {with_chain("version: 1\nversion: 1\n"), "b.yaml:2: version: key given twice\n"},
        // Back ends: a name the table lacks, a family or a setting that is not there.
        {"version: 1\nbackends:\n  jtag: usb\n",
         "b.yaml:3: backends.jtag: no jtag back end called usb (there are: simulation, "
         "openocd, parport_cable)\n"},
        {"version: 1\nbackends:\n  gpib: {name: visa}\n",
         "b.yaml:3: backends.gpib.name: no gpib back end called visa (there are: simulation, "
         "resources)\n"},
        {"version: 1\nbackends: {pport: simulation}\n",
         "b.yaml:2: backends.pport: unknown key (the keys here: gpib, jtag, "
         "parallel_ports)\n"},
        {"version: 1\nbackends:\n  gpib: {name: simulation, speed: 3}\n",
         "b.yaml:3: backends.gpib.speed: unknown key (the keys here: name)\n"},
        // Instruments.
        // On the simulation, which answers *IDN? with it (a real instrument's is optional).
        {with_chain("version: 1\ninstruments:\n  - {name: psu, address: 5}\n"),
         "b.yaml:3: instruments[0]: a simulated instrument needs its identity, the *IDN? reply\n"},
        {with_chain("version: 1\ninstruments:\n  - {name: psu, address: five, identity: P}\n"),
         "b.yaml:3: instruments[0].address: expected an integer\n"},
        {with_chain("version: 1\ninstruments:\n  - {name: psu, address: 31, identity: P}\n"),
         "b.yaml:3: instruments[0].address: GPIB address 31 is outside 1 to 30\n"},
        {with_chain(supply + "  - name: dmm\n    address: 5\n    identity: M\n"),
         "b.yaml:5: instruments[1].address: duplicate GPIB address 5 (also at line 3)\n"},
        {with_chain(supply + "  - {name: psu, address: 6, identity: Q}\n"),
         "b.yaml:4: instruments[1].name: duplicate instrument name psu (also at line 3)\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    colour: red\n"),
         "b.yaml:6: instruments[0].colour: unknown key (the keys here: name, address, "
         "identity, input_terminator, output_terminator, response_delay_ms, "
         "error_queue_capacity, power_on_errors, power_on_event_status, dialogues, "
         "properties, signals, inputs, commands, resource, device, lock, usb, serial, "
         "number_format)\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    properties:\n      - {name: v, type: number, minimum: 0, maximum: 10,"
                    " default: 12}\n"),
         "b.yaml:7: instruments[0].properties[0].default: the default is outside the minimum and "
         "maximum\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    properties:\n      - {name: v, type: colour}\n"),
         "b.yaml:7: instruments[0].properties[0].type: expected one of number, boolean, choice, "
         "integer\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    properties:\n      - {name: v, type: number, maximum: 10}\n"),
         "b.yaml:7: instruments[0].properties[0].minimum: required key is missing\n"},
        {with_chain(
             "version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
             "    commands:\n      - {header: VOLTage, action: set_property, property: v}\n"),
         "b.yaml:7: instruments[0].commands[0].property: the instrument has no property v\n"},
        {with_chain(
             "version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
             "    properties:\n      - {name: v, type: number, minimum: 0, maximum: 1}\n"
             "    commands:\n      - {header: \"VOLTage?\", action: set_property, property: v}\n"),
         "b.yaml:9: instruments[0].commands[0].header: a set_property command's header has no "
         "'?'\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    properties:\n      - {name: f, type: choice, choices: []}\n"),
         "b.yaml:7: instruments[0].properties[0].choices: a choice property needs at least one "
         "choice\n"},
        // An instrument's USB identity (served as a usbtmc device).
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    usb: {vendor_id: 0x10000, product_id: 7, serial: \"A:B\"}\n"),
         "b.yaml:6: instruments[0].usb.vendor_id: 65536 is outside 0 to 0xFFFF\n"
         "b.yaml:6: instruments[0].usb.serial: a serial number has 1 to 126 printable "
         "characters, none of them a blank, ':' or ','\n"},
        // A serial instrument's line.
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    serial: {baud_rate: 9601, parity: sometimes, flow_control: dtr_dsr,\n"
                    "             stop_bits: 1.5}\n"),
         "b.yaml:6: instruments[0].serial.parity: expected one of none, odd, even, mark, space\n"
         "b.yaml:6: instruments[0].serial.flow_control: expected one of none, xon_xoff, "
         "rts_cts\n"
         "b.yaml:6: instruments[0].serial.baud_rate: 9601 baud is no speed a serial line is set "
         "to (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, "
         "57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, "
         "2000000, 2500000, 3000000, 3500000, 4000000)\n"
         "b.yaml:7: instruments[0].serial.stop_bits: a serial line on Linux has no 1.5 stop "
         "bits: 1 or 2\n"},
        {with_chain("version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n"
                    "    usb: {product_id: 7, colour: red}\n"),
         "b.yaml:6: instruments[0].usb.colour: unknown key (the keys here: vendor_id, product_id, "
         "serial)\n"
         "b.yaml:6: instruments[0].usb.vendor_id: required key is missing\n"},
        {with_chain(supply + "  - name: dmm\n    address: 6\n    identity: M\n"
                             "    usb: {vendor_id: 0x1209, product_id: 0x4005, serial: GPIB5}\n"),
         "b.yaml:7: instruments[1].usb: a second instrument with the USB identity "
         "USB0::0x1209::0x4005::GPIB5::INSTR (also at line 3)\n"},
        {with_chain(supply + "connections:\n  - {from: psu.out, to: dmm.input}\n"),
         "b.yaml:5: connections[0].from: instrument psu has no signal out\n"
         "b.yaml:5: connections[0].to: no instrument named dmm\n"},
        {with_chain(supply + "connections:\n  - {from: psu, to: psu.input}\n"),
         "b.yaml:5: connections[0].from: expected instrument.signal\n"
         "b.yaml:5: connections[0].to: instrument psu has no input input\n"},
        // The chain and its board.
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: 1, instructions: []}\n"
         "  board: {pin_device: U1}\n",
         "b.yaml:4: jtag.chain[0].ir_length: IR length 1 is outside 2 to 32\n"
         "b.yaml:4: jtag.chain[0].instructions: no SAMPLE/PRELOAD instruction\n"
         "b.yaml:4: jtag.chain[0].instructions: no EXTEST instruction\n"
         "b.yaml:4: jtag.chain[0].boundary: no boundary register: a device has at least one "
         "cell\n"},
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: 2, idcode: 0xZZ,"
         " instructions: []}\n  board: {pin_device: U1}\n",
         "b.yaml:4: jtag.chain[0].idcode: expected a whole number, decimal or 0x hex\n"
         "b.yaml:4: jtag.chain[0].instructions: no BYPASS instruction with the all-ones opcode 11\n"
         "b.yaml:4: jtag.chain[0].instructions: no SAMPLE/PRELOAD instruction\n"
         "b.yaml:4: jtag.chain[0].instructions: no EXTEST instruction\n"
         "b.yaml:4: jtag.chain[0].boundary: no boundary register: a device has at least one "
         "cell\n"},
        {"version: 1\njtag:\n  chain: []\n  board: {pin_device: U1}\n",
         "b.yaml:3: jtag.chain: a chain has at least one device\n"},
        {board("  board:\n    pin_device: U1\n    wires:\n      - {from: U1.Y, to: U1.B}\n"
               "      - {from: U1.A, to: U2.Y}\n"),
         "b.yaml:16: jtag.board.wires[0].to: device U1 has no pin B\n"
         "b.yaml:17: jtag.board.wires[1].from: pin A is no output, so it drives no wire\n"
         "b.yaml:17: jtag.board.wires[1].to: no device named U2 in the chain\n"},
        {board("  board:\n    pin_device: U1\n    port_wires:\n"
               "      - {pin: U1.Y, port: 0x278, port_pin: 26}\n"
               "parallel_ports:\n  - address: 0x378\n"),
         "b.yaml:16: jtag.board.port_wires[0].port: no parallel port at 0x278\n"
         "b.yaml:16: jtag.board.port_wires[0].port_pin: a DB-25 pin is 1 to 25\n"},
        // Parallel ports.
        {with_chain("version: 1\nparallel_ports:\n  - address: 0x378\n  - address: 0x378\n"),
         "b.yaml:4: parallel_ports[1].address: duplicate port address 0x378 (also at line 3)\n"},
        {with_chain("version: 1\nparallel_ports:\n  - address: 0x378\n    shift_registers:\n"
                    "      - {serial_in: 2, clock: 3, serial_out: 30}\n"),
         "b.yaml:5: parallel_ports[0].shift_registers[0].serial_out: pin 30 is no signal pin (1 to "
         "17)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnostics_of(c.text), c.expected) << c.text;
    }
}

// The faults the reader finds and those the model's parts find come out of
// one run together, in the order of the file, each at its own key.
TEST(BenchFile, EveryFaultOfAFileIsFoundInOnePass) {
    const std::string text = R"(version: 1
instruments:
  - {name: psu, adress: 5, identity: P}
  - name: dmm
    address: 40
    identity: M
    error_queue_capacity: 0
connections:
  - {from: psu.out, to: dmm.in}
jtag:
  chain:
    - name: U1
      ir_length: 40
      instructions:
        - {name: BYPASS, opcode: "11", action: bypass}
      boundary:
        - {function: input, pin: A, number: 1}
  board: {pin_device: U1}
)";
    EXPECT_EQ(diagnostics_of(text),
              "b.yaml:3: instruments[0].adress: unknown key (did you mean 'address'?)\n"
              "b.yaml:3: instruments[0].address: required key is missing\n"
              "b.yaml:5: instruments[1].address: GPIB address 40 is outside 1 to 30\n"
              "b.yaml:7: instruments[1].error_queue_capacity: the error queue holds at least one "
              "entry\n"
              "b.yaml:9: connections[0].from: instrument psu has no signal out\n"
              "b.yaml:9: connections[0].to: instrument dmm has no input in\n"
              "b.yaml:13: jtag.chain[0].ir_length: IR length 40 is outside 2 to 32\n"
              "b.yaml:14: jtag.chain[0].instructions: no SAMPLE/PRELOAD instruction\n"
              "b.yaml:14: jtag.chain[0].instructions: no EXTEST instruction\n");
}

// A chain left to detection (`chain: detect`) is a real one, read on a
// real back end: what of it the file gives is checked as far as it goes,
// the rest once the chain is found. A device given by its IR length and
// IDCODE alone is known by them, and has no pins.
TEST(BenchFile, AChainLeftToDetectionIsCheckedAsFarAsItIsKnown) {
    const std::string cable =
        "version: 1\nbackends:\n  jtag: {name: parport_cable, cable: dlc5, address: 0x378}\n";
    const std::string openocd =
        "version: 1\nbackends:\n  jtag: {name: openocd, tcl: "
        "\"127.0.0.1:6666\"}\n";
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const Case cases[] = {
        {cable + "jtag:\n  chain: detect\n  board: {pin_device: device0}\n", ""},
        {cable + "jtag:\n  chain: detect\n  bsdl_path: [" BENCHRIG_EXAMPLE_BENCHES "/bsdl]\n", ""},
        {"version: 1\njtag:\n  chain: detect\n",
         "b.yaml:3: jtag.chain: the simulation runs the chain a bench file describes: a chain left "
         "to detection is a real one, on the openocd or the parport_cable back end\n"},
        {cable + "jtag:\n  chain: probe\n",
         "b.yaml:5: jtag.chain: expected a list of devices, or detect\n"},
        {cable + "jtag:\n  chain: detect\n  bsdl_path: [no-such-folder]\n",
         "b.yaml:6: jtag.bsdl_path[0]: cannot read the folder no-such-folder: No such file or "
         "directory\n"},
        {cable + "jtag:\n  chain: detect\n  bsdl_path: b.yaml\n",
         "b.yaml:6: jtag.bsdl_path: cannot read the folder b.yaml: No such file or directory\n"},
        {cable + "jtag:\n  chain: detect\n  board:\n    pin_device: device0\n    wires:\n"
                 "      - {from: device0.A, to: device0.B}\n",
         "b.yaml:8: jtag.board.wires: a detected chain's board gives its pin_device alone: wires "
         "join the pins of a simulated board, and a detected chain is a real one\n"},
        {openocd + "jtag:\n  chain: detect\n",
         "b.yaml:3: backends.jtag.tcl: a chain left to detection is read by an OpenOCD the "
         "library starts itself, whose TAP it chooses: name the adapter (config or commands) "
         "instead\n"},
        // A device by its IR length and IDCODE alone: no board, or a board
        // whose pin device is another.
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: 4, idcode: 0x14D3716B}\n", ""},
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: 4, idcode: 0x14D3716B}\n"
         "  board: {pin_device: U1}\n",
         "b.yaml:5: jtag.board.pin_device: device U1 is known by its IR length and IDCODE alone, "
         "so it has no pins for the scan-pin functions: give its BSDL file, or its instructions "
         "and boundary cells\n"},
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: 40, idcode: 0x14D3716A}\n",
         "b.yaml:4: jtag.chain[0].ir_length: IR length 40 is outside 2 to 32\n"
         "b.yaml:4: jtag.chain[0].idcode: an IDCODE has bit 0 set and a manufacturer other than "
         "0x7F\n"},
        {"version: 1\njtag:\n  chain:\n    - {name: U1, ir_length: -3}\n",
         "b.yaml:4: jtag.chain[0].ir_length: IR length -3 is outside 2 to 32\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostics_of(c.text), c.expected) << c.text;
}

TEST(BenchFile, AFileWrongEverywhereGivesItsFirstFaultsAndACount) {
    std::string text = "version: 1\ninstruments:\n";
    for (int i = 0; i < 60; ++i) text += "  - {name: i" + std::to_string(i) + ", address: 1}\n";
    const ParsedBench parsed = parse_bench(with_chain(text), "b.yaml");
    ASSERT_EQ(parsed.diagnostics.size(), 51u);
    EXPECT_EQ(parsed.diagnostics[0].text(),
              "b.yaml:3: instruments[0]: a simulated instrument needs its identity, the *IDN? "
              "reply");
    EXPECT_EQ(parsed.diagnostics[50].message, "and 69 more faults");
}

// The keys of measurements, noise and sample counts: the reader's shape
// faults and the instrument's value faults, each at its own key.
TEST(BenchFile, MeasurementKeysAreCheckedAtTheirOwnKeys) {
    const std::string text = R"(version: 1
instruments:
  - name: dmm
    address: 22
    identity: M
    properties:
      - {name: r, type: number, unit: "%", ranges: [1, 0.5, -1], default: 5}
      - {name: c, type: integer, minimum: 0.5, maximum: 69}
      - {name: b, type: boolean, ranges: [1]}
      - {name: e, type: number, ranges: []}
      - {name: f, type: choice, choices: [VOLTage]}
    inputs:
      - {name: in, noise: {sigma: 1, sigma_percent: 2}}
      - {name: in2, noise: {sigma: -1, seed: 3}}
      - {name: in3, noise: {seed: 3, colour: red}}
      - {name: in4, noise: {sigma_percent: lots}}
    commands:
      - {header: "READ?", action: query_input, reading: in, range: c, samples: c}
      - {header: "FETCh?", action: query_input, reading: in, range: x, samples: f, parameters: [y]}
      - {header: "CONF?", action: query_configuration, property: c}
      - {header: "VOLT", action: set_property, property: c, range: r}
)";
    EXPECT_EQ(
        diagnostics_of(text),
        "b.yaml:7: instruments[0].properties[0].unit: a unit is an SCPI suffix unit: a "
        "letter, then letters, digits, '/' or '.', 12 characters at most (V, A, OHM, HZ)\n"
        "b.yaml:7: instruments[0].properties[0].ranges[1]: the ranges ascend, each above the "
        "one before\n"
        "b.yaml:7: instruments[0].properties[0].ranges[2]: a range is above 0\n"
        "b.yaml:7: instruments[0].properties[0].default: the default is outside 0 and the top "
        "range\n"
        "b.yaml:8: instruments[0].properties[1].minimum: an integer property's values are "
        "whole numbers\n"
        "b.yaml:8: instruments[0].properties[1].default: the default is outside the minimum "
        "and maximum\n"
        "b.yaml:9: instruments[0].properties[2].ranges: only a number property has this key\n"
        "b.yaml:10: instruments[0].properties[3].ranges: a property with ranges needs at "
        "least one\n"
        "b.yaml:13: instruments[0].inputs[0].noise: a noise states one of sigma and "
        "sigma_percent\n"
        "b.yaml:14: instruments[0].inputs[1].noise.sigma: a sigma is 0 or more\n"
        "b.yaml:15: instruments[0].inputs[2].noise.colour: unknown key (the keys here: "
        "sigma, sigma_percent, seed)\n"
        "b.yaml:15: instruments[0].inputs[2].noise: a noise states one of sigma and "
        "sigma_percent\n"
        "b.yaml:16: instruments[0].inputs[3].noise.sigma_percent: expected a number\n"
        "b.yaml:18: instruments[0].commands[0].range: property c has no ranges\n"
        "b.yaml:18: instruments[0].commands[0].samples: a sample count runs within 1 and 68, "
        "the readings one read of a reply holds\n"
        "b.yaml:19: instruments[0].commands[1].parameters[0]: the instrument has no property "
        "y\n"
        "b.yaml:19: instruments[0].commands[1].range: the instrument has no property x\n"
        "b.yaml:19: instruments[0].commands[1].samples: a sample count is an integer "
        "property\n"
        "b.yaml:20: instruments[0].commands[2].property: a query_configuration command "
        "replies a choice property\n"
        "b.yaml:21: instruments[0].commands[3].range: only a query_signal or query_input "
        "command has this key\n");
}

TEST(BenchFile, ReadsEveryFieldOfAnInstrumentAndThePorts) {
    const std::string text = with_chain(R"(version: 1
instruments:
  - name: load
    address: 0x0C
    identity: Benchrig,EL-150,SIM0003,1.0
    input_terminator: "\r\n"
    output_terminator: "\r"
    response_delay_ms: 40
    error_queue_capacity: 5
    power_on_errors:
      - {code: -314, message: Save/recall memory lost}
      - {code: 101, message: 'Cell "3" open'}
    power_on_event_status: 128
    dialogues:
      - {command: "SYSTem:BEEPer:STATe?", reply: "0"}
      - {command: "TRIGger:SOURce BUS"}
    properties:
      - {name: mode, type: choice, choices: [CURRent, RESistance]}
      - {name: input, type: boolean, default: on}
    resource: "ASRL/dev/ttyUSB1::INSTR"
    serial: {baud_rate: 19200, data_bits: 7, parity: even, stop_bits: 2,
             flow_control: rts_cts, query_delay_ms: 15}
  - {name: dmm, address: 22, identity: M, serial: {}}
parallel_ports:
  - address: 0x3BC
    pulled_up: false
    loopback:
      - {from: 2, to: 15}
)");
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    const Placement& load = parsed.model->instruments.at(0);
    EXPECT_EQ(load.address, 12);
    EXPECT_EQ(load.model.input_terminator, "\r\n");
    EXPECT_EQ(load.model.output_terminator, "\r");
    EXPECT_EQ(load.model.response_delay_ms, 40);
    EXPECT_EQ(load.model.error_queue_capacity, 5u);
    EXPECT_EQ(load.model.initial_errors, (std::vector<ErrorEntry>{{-314, "Save/recall memory lost"},
                                                                  {101, "Cell \"3\" open"}}));
    EXPECT_EQ(load.model.initial_event_status, 128);
    ASSERT_EQ(load.model.dialogues.size(), 2u);
    EXPECT_EQ(load.model.dialogues[0].reply, "0");
    EXPECT_EQ(load.model.dialogues[1].command, "TRIGger:SOURce BUS");
    EXPECT_EQ(load.model.dialogues[1].reply, "");
    ASSERT_EQ(load.model.properties.size(), 2u);
    EXPECT_EQ(load.model.properties[0].default_choice, "CURRent");  // the first choice
    EXPECT_EQ(load.model.properties[1].default_number, 1.0);
    EXPECT_EQ(load.resource, "ASRL/dev/ttyUSB1::INSTR");
    EXPECT_EQ(benchrig::serial_line(load),
              (benchrig::SerialLine{19200, 7, benchrig::Parity::even, 2,
                                    benchrig::FlowControl::rts_cts}));
    EXPECT_EQ(load.serial->query_delay_ms, 15);
    // VISA's defaults, for a `serial` key that gives nothing and for none.
    EXPECT_EQ(benchrig::serial_line(parsed.model->instruments.at(1)), benchrig::SerialLine{});
    EXPECT_EQ(benchrig::SerialLine{}, (benchrig::SerialLine{9600, 8, benchrig::Parity::none, 1,
                                                            benchrig::FlowControl::none}));
    const PortModel& port = parsed.model->parallel_port.ports.at(0);
    EXPECT_EQ(port.base_address, 0x3BCu);
    EXPECT_FALSE(port.inputs_pulled_up);
}

TEST(BenchFile, APropertyOutsideItsLimitsIsRefusedWithMinus222NotClamped) {
    const ParsedBench parsed = parse_bench(with_chain(R"(version: 1
instruments:
  - name: psu
    address: 7
    identity: P
    properties:
      - {name: voltage, type: number, default: 2, minimum: 1, maximum: 12.5, unit: V}
    commands:
      - {header: "VOLTage", action: set_property, property: voltage}
      - {header: "VOLTage?", action: query_property, property: voltage}
)"),
                                           "b.yaml");
    ASSERT_TRUE(parsed.model);
    SimulatedGpibBus bus(*parsed.model);
    const auto ask = [&](std::string_view command) {
        bus.write(7, command);
        return bus.read(7, BENCHRIG_GPIB_REPLY_CAPACITY - 1).data;
    };
    bus.write(7, "VOLT 12.5");
    EXPECT_EQ(ask("VOLT?"), "1.250000E+01");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
    for (const std::string_view beyond : {"VOLT 12.6", "VOLT 0.5"}) {
        bus.write(7, beyond);
        EXPECT_EQ(ask("VOLT?"), "1.250000E+01") << beyond;
        EXPECT_EQ(ask("SYST:ERR?"), "-222,\"Data out of range\"") << beyond;
    }
}

TEST(BenchFile, NoInputThrowsOrAborts) {
    // Texts that break the reader in the ways a careless one breaks.
    const std::string_view texts[] = {
        "",
        "\t",
        "version: 1\njtag: [",
        "*anchor",
        "{{{{{{{{",
        "version:",
        "version: 1\njtag: {chain: 7}",
        "version: 99999999999999999999",
        "\xff\xfe",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
    };
    for (const std::string_view text : texts) {
        ParsedBench parsed;
        EXPECT_NO_THROW(parsed = parse_bench(text, "b.yaml")) << text;
        EXPECT_FALSE(parsed.model) << text;
        EXPECT_FALSE(parsed.diagnostics.empty()) << text;
    }
}

}  // namespace
}  // namespace benchrig::sim
