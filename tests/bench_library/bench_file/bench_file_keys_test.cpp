// Keys of a bench file: what the reader says of a key a mapping does not
// take (the key meant, the project's name for another tool's key, or the
// keys there are), and YAML's merge keys, which insert shared mappings.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bench_file/bench_file.hpp"

namespace benchrig_test {
namespace {

using benchrig::parse_bench;
using benchrig::ParsedBench;

std::string diagnostics_of(const std::string& text) {
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    EXPECT_EQ(parsed.model.has_value(), parsed.diagnostics.empty());
    std::string joined;
    for (const auto& d : parsed.diagnostics) joined += d.text() + "\n";
    return joined;
}

// An instrument written over lines 3 to 5, then `extra` as more of its keys.
std::string instrument(std::string_view extra) {
    return "version: 1\ninstruments:\n  - name: psu\n    address: 5\n    identity: P\n" +
           std::string(extra);
}

TEST(BenchFileKeys, AnUnknownKeyNamesTheKeyMeantOrTheKeysThereAre) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const Case cases[] = {
        // A typo, a case or a dash: the nearest key of that mapping.
        {"version: 1\ninstruments:\n  - {name: psu, adress: 5, identity: P}\n",
         "b.yaml:3: instruments[0].adress: unknown key (did you mean 'address'?)\n"
         "b.yaml:3: instruments[0].address: required key is missing\n"},
        {instrument("    Output-Terminator: \"\\n\"\n"),
         "b.yaml:6: instruments[0].Output-Terminator: unknown key (did you mean "
         "'output_terminator'?)\n"},
        {instrument("    terminator: \"\\n\"\n"),
         "b.yaml:6: instruments[0].terminator: unknown key (did you mean one of "
         "'input_terminator', 'output_terminator'?)\n"},
        {"version: 1\ninstrument: []\n",
         "b.yaml:2: instrument: unknown key (did you mean 'instruments'?)\n"},
        {"version: 1\nparallel_ports:\n  - {address: 0x378, loopbacks: []}\n",
         "b.yaml:3: parallel_ports[0].loopbacks: unknown key (did you mean 'loopback'?)\n"},
        {"version: 1\nbackends:\n  jtag: {name: openocd, config: a.cfg, timeout: 5}\n",
         "b.yaml:1: jtag.chain: a chain has at least one device\n"
         "b.yaml:3: backends.jtag.timeout: unknown key (did you mean 'timeout_ms'?)\n"},
        // Among the keys of its own mapping only: `address` is an
        // instrument's, not a back end's.
        {"version: 1\nbackends:\n  gpib: {name: resources, adress: 5}\n",
         "b.yaml:3: backends.gpib.adress: unknown key (the keys here: name, lock_timeout_ms, "
         "interfaces, usbtmc_sysfs_root, usbtmc_device_directory, connect_timeout_ms)\n"},
        {"version: 1\ncolour: red\n",
         "b.yaml:2: colour: unknown key (the keys here: version, backends, instruments, "
         "connections, jtag, parallel_ports)\n"},
        // What PyVISA and pyvisa-sim call what the bench file names otherwise.
        // Under `serial`, PyVISA's terminators are the instrument's own.
        {instrument("    serial: {baud_rate: 19200, write_termination: \"\\r\"}\n"),
         "b.yaml:6: instruments[0].serial.write_termination: unknown key (a serial line's "
         "terminators are its instrument's own, beside `serial`: PyVISA's read_termination is "
         "output_terminator, its write_termination input_terminator)\n"},
        {instrument("    serial: {query_delay: 0.1}\n"),
         "b.yaml:6: instruments[0].serial.query_delay: unknown key (PyVISA's query_delay (in "
         "seconds) is query_delay_ms here, in milliseconds)\n"},
        {instrument("    serial: {baudrate: 19200}\n"),
         "b.yaml:6: instruments[0].serial.baudrate: unknown key (did you mean 'baud_rate'?)\n"},
        {instrument("    read_termination: \"\\r\\n\"\n"),
         "b.yaml:6: instruments[0].read_termination: unknown key (PyVISA's read_termination is "
         "output_terminator here: what ends each reply the instrument sends)\n"},
        {instrument("    write_termination: \"\\n\"\n"),
         "b.yaml:6: instruments[0].write_termination: unknown key (PyVISA's write_termination "
         "is input_terminator here: what ends each message written to the instrument)\n"},
        {instrument("    timeout: 2000\n"),
         "b.yaml:6: instruments[0].timeout: unknown key (the GPIB timeout is no key of a bench "
         "file: a script sets it with set_gpib_timeout(ms), 2000 ms until set; backends.gpib's "
         "connect_timeout_ms bounds connecting to a real one)\n"},
        {"version: 1\nbackends:\n  gpib: {name: resources, timeout: 5}\ninstruments: []\n",
         "b.yaml:3: backends.gpib.timeout: unknown key (did you mean 'connect_timeout_ms'? It "
         "bounds connecting; each transfer waits at most the GPIB timeout, which a script sets "
         "with set_gpib_timeout(ms))\n"},
        {instrument("    resource_name: \"TCPIP::h::INSTR\"\n"),
         "b.yaml:6: instruments[0].resource_name: unknown key (did you mean 'resource'?)\n"},
        {instrument("    dialogues:\n      - {q: \"*IDN?\", r: P}\n"),
         "b.yaml:7: instruments[0].dialogues[0].q: unknown key (pyvisa-sim's q is command "
         "here)\n"
         "b.yaml:7: instruments[0].dialogues[0].r: unknown key (pyvisa-sim's r is reply here)\n"
         "b.yaml:7: instruments[0].dialogues[0].command: required key is missing\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostics_of(c.text), c.expected) << c.text;
}

// Two devices sharing one description: the second merges the first and
// gives its own name and IDCODE beside the merge.
constexpr std::string_view shared_device = R"(version: 1
x-cpld: &cpld
  ir_length: 2
  idcode: 0x00000011
  instructions:
    - {name: EXTEST, opcode: "00", action: extest}
    - {name: SAMPLE, opcode: "01", action: sample_preload}
    - {name: IDCODE, opcode: "10", action: idcode}
    - {name: BYPASS, opcode: "11", action: bypass}
  boundary:
    - {function: input, pin: A, number: 1}
x-late: &late
  idcode: 0x00000033
  boundary:
    - {function: output, pin: Y, number: 2}
    - {function: input, pin: A, number: 1}
jtag:
  chain:
    - <<: *cpld
      name: U1
    - name: U2
      idcode: 0x00000021
      <<: *cpld
    - <<: [{idcode: 0x00000031}, *late, *cpld]
      name: U3
  board: {pin_device: U1}
)";

TEST(BenchFileKeys, AMergeKeyInsertsTheKeysNotWrittenBesideIt) {
    const ParsedBench parsed = parse_bench(shared_device, "b.yaml");
    ASSERT_TRUE(parsed.model) << parsed.diagnostics.front().text();
    const auto& chain = parsed.model->jtag.chain;
    ASSERT_EQ(chain.size(), 3u);
    // Beside the merge, before or after it, a key keeps its own value.
    EXPECT_EQ(chain[0].name, "U1");
    EXPECT_EQ(chain[0].idcode, 0x11u);
    EXPECT_EQ(chain[1].name, "U2");
    EXPECT_EQ(chain[1].idcode, 0x21u);
    // Of a list, the earlier mappings win: the inline idcode over *late's,
    // *late's boundary over *cpld's.
    EXPECT_EQ(chain[2].name, "U3");
    EXPECT_EQ(chain[2].idcode, 0x31u);
    EXPECT_EQ(chain[2].boundary.size(), 2u);
    for (const auto& device : chain) {
        EXPECT_EQ(device.ir_length, 2) << device.name;
        EXPECT_EQ(device.instructions.size(), 4u) << device.name;
    }
    EXPECT_EQ(chain[0].boundary.size(), 1u);
    EXPECT_EQ(chain[1].boundary.size(), 1u);
}

TEST(BenchFileKeys, AFaultOfAMergedValueIsReportedAtItsLineUnderTheKeyItMergesInto) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const std::string shared =
        "version: 1\nx-psu: &psu\n  identity: P\n  colour: red\n  response_delay_ms: soon\n"
        "instruments:\n";
    const Case cases[] = {
        // The shared mapping's own lines, once for each instrument merging it.
        {shared + "  - {<<: *psu, name: a, address: 5}\n  - {<<: *psu, name: b, address: 6}\n",
         "b.yaml:4: instruments[0].colour: unknown key (the keys here: name, address, identity, "
         "input_terminator, output_terminator, response_delay_ms, error_queue_capacity, "
         "power_on_errors, power_on_event_status, dialogues, properties, signals, inputs, "
         "commands, resource, device, lock, usb, serial, number_format)\n"
         "b.yaml:4: instruments[1].colour: unknown key (the keys here: name, address, identity, "
         "input_terminator, output_terminator, response_delay_ms, error_queue_capacity, "
         "power_on_errors, power_on_event_status, dialogues, properties, signals, inputs, "
         "commands, resource, device, lock, usb, serial, number_format)\n"
         "b.yaml:5: instruments[0].response_delay_ms: expected an integer\n"
         "b.yaml:5: instruments[1].response_delay_ms: expected an integer\n"},
        // A key beside the merge hides the shared one's fault.
        {shared + "  - {<<: *psu, name: a, address: 5, response_delay_ms: 1, colour: 2}\n",
         "b.yaml:7: instruments[0].colour: unknown key (the keys here: name, address, identity, "
         "input_terminator, output_terminator, response_delay_ms, error_queue_capacity, "
         "power_on_errors, power_on_event_status, dialogues, properties, signals, inputs, "
         "commands, resource, device, lock, usb, serial, number_format)\n"},
        // A fault of the model, at the line of the merged value it is about.
        {"version: 1\nx-a: &a {address: 5, identity: P}\ninstruments:\n"
         "  - {<<: *a, name: a}\n  - {<<: *a, name: b}\n",
         "b.yaml:2: instruments[1].address: duplicate GPIB address 5 (also at line 2)\n"},
        // Nothing a merge can take.
        {"version: 1\ninstruments:\n  - <<: 5\n    name: a\n    address: 5\n    identity: P\n",
         "b.yaml:3: instruments[0].<<: a merge key (<<) takes a mapping, or a list of mappings, "
         "to merge\n"},
        {"version: 1\nx-a: &a {identity: P}\ninstruments:\n"
         "  - {<<: [*a, [1]], name: a, address: 5}\n",
         "b.yaml:4: instruments[0].<<[1]: a merge key (<<) takes a mapping, or a list of "
         "mappings, to merge\n"},
        {"version: 1\nx-a: &a {identity: P}\ninstruments:\n"
         "  - {<<: *a, name: a, address: 5, <<: *a}\n",
         "b.yaml:4: instruments[0].<<: key given twice\n"},
        // Quoted, << is a key like any other; x- keys are the file's own only at the top.
        {"version: 1\ninstruments:\n  - {'<<': {identity: P}, name: a, address: 5}\n",
         "b.yaml:3: instruments[0].<<: unknown key (the keys here: name, address, identity, "
         "input_terminator, output_terminator, response_delay_ms, error_queue_capacity, "
         "power_on_errors, power_on_event_status, dialogues, properties, signals, inputs, "
         "commands, resource, device, lock, usb, serial, number_format)\n"
         "b.yaml:3: instruments[0]: a simulated instrument needs its identity, the *IDN? reply\n"},
        {"version: 1\njtag:\n  x-tap: 1\n  chain: []\n  board: {pin_device: U1}\n",
         "b.yaml:3: jtag.x-tap: unknown key (the keys here: chain, board, bsdl_path)\n"
         "b.yaml:4: jtag.chain: a chain has at least one device\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostics_of(c.text), c.expected) << c.text;
}

// Merges count within the file's bounds as aliases do: a mapping that
// merges ten that each merge ten more stands for all their values.
TEST(BenchFileKeys, MergedMappingsCountTowardsTheFilesValues) {
    std::string text = "version: 1\nx-0: &m0 {";
    for (int i = 0; i < 10; ++i) text += (i ? ", k" : "k") + std::to_string(i) + ": v";
    text += "}\n";
    for (int level = 1; level <= 6; ++level) {
        text += "x-" + std::to_string(level) + ": &m" + std::to_string(level) + " {<<: [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *m" : "*m") + std::to_string(level - 1);
        text += "]}\n";
    }
    EXPECT_EQ(diagnostics_of(text),
              "b.yaml:6: x-4.<<[3]: more than 100000 values in the file, each alias counted as "
              "the values it stands for (a bench file holds at most 100000)\n");
}

}  // namespace
}  // namespace benchrig_test
