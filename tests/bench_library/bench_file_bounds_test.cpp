// Bench files built to take unbounded memory or time are refused within the
// bounds docs/bench-files.md states, each at the line and key that goes over
// a bound; files within them, aliases and all, load as before.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_file/bench_file.hpp"
#include "bench_file/document_bounds.hpp"
#include "bench_file/yaml_fields.hpp"

namespace benchrig_test {
namespace {

using benchrig::parse_bench;
using benchrig::ParsedBench;

std::vector<std::string> diagnostics_of(std::string_view text) {
    const ParsedBench parsed = parse_bench(text, "bench.yaml");
    EXPECT_EQ(parsed.model.has_value(), parsed.diagnostics.empty());
    std::vector<std::string> lines;
    for (const auto& d : parsed.diagnostics) lines.push_back(d.text());
    return lines;
}

std::string repeated(std::string_view item, int count, std::string_view separator = ", ") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += item;
    }
    return text;
}

// Ten scalars, ten lists of those, and so on: a few hundred bytes that
// stand for a million values.
std::string laughs() {
    std::string text = "version: 1\na0: &a0 [" + repeated("x", 10) + "]\n";
    for (int level = 1; level <= 6; ++level) {
        const std::string previous = "*a" + std::to_string(level - 1);
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [" +
                repeated(previous, 10) + "]\n";
    }
    return text;
}

// One instrument's commands written once and every instrument naming them:
// the reader and the checks would visit each command once per instrument.
std::string shared_commands() {
    std::string commands;
    for (int i = 0; i < 100; ++i) {
        if (i > 0) commands += ", ";
        commands += "{header: \"CMD" + std::to_string(i) + "\", action: set_fixed, property: p, value: A}";
    }
    return "version: 1\ninstruments:\n"
           "  - &i {name: a, address: 1, identity: x, commands: &c [" + commands + "]}\n" +
           repeated("  - *i", 200, "\n") + "\n";
}

std::string nested_mappings(int depth) {
    std::string text = "version: 1\njtag:\n";
    for (int level = 1; level <= depth; ++level) text += std::string(2 * level, ' ') + "a:\n";
    return text + std::string(2 * depth + 2, ' ') + "b: 1\n";
}

std::string instrument_with_commands(int count, std::string_view name = "a", int address = 1) {
    std::string commands;
    for (int i = 0; i < count; ++i) {
        if (i > 0) commands += ", ";
        commands += "{header: \"CMD" + std::string(1, static_cast<char>('A' + address)) +
                    std::to_string(i) +
                    "\", action: set_property, property: p}";
    }
    return "  - {name: " + std::string(name) + ", address: " + std::to_string(address) +
           ", identity: x, properties: [{name: p, type: boolean}], commands: [" + commands + "]}\n";
}

TEST(BenchFileBounds, FilesBuiltToBlowUpAreRefusedAtTheLineAndKeyThatGoesOver) {
    const std::string optional_nodes = repeated("[:NODe]", 16, "");
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"aliases of aliases",
         laughs(),
         {"bench.yaml:6: a4[7]: more than 100000 values in the file, each alias counted as the "
          "values it stands for (a bench file holds at most 100000)"}},
        {"one instrument's commands named by every instrument",
         shared_commands(),
         {"bench.yaml:113: instruments[110]: more than 100000 values in the file, each alias "
          "counted as the values it stands for (a bench file holds at most 100000)"}},
        {"an alias inside the value it names",
         "version: 1\njtag: &j {chain: [*j]}\n",
         {"bench.yaml:2: jtag.chain[0]: an alias inside the value it names, which would hold "
          "itself"}},
        {"mappings nested deeper than the bound",
         nested_mappings(40),
         {"bench.yaml:34: jtag" + repeated(".a", 31, "") +
          ": nested more than 32 levels deep (a bench file nests at most 32)"}},
        {"a line of brackets",
         "version: 1\n\njtag: " + std::string(5000, '[') + std::string(5000, ']') + "\n",
         {"bench.yaml:3: nested more than 32 levels deep (a bench file nests at most 32)"}},
        {"a NUL byte",
         std::string("version: 1\njtag:\n  ch\0in: []\n", 28),
         {"bench.yaml:3: a NUL byte at column 5: a bench file is text, with no NUL in it"}},
        {"a file larger than the bound",
         "version: 1\n" + std::string(600000, '#') + "\n" + std::string(600000, '#') + "\n",
         {"bench.yaml:3: the file is larger than 1 MiB (a bench file has at most 1048576 bytes)"}},
        {"a list longer than the bound",
         "version: 1\nparallel_ports: [" + repeated("{address: 0x378}", 4097) + "]\n",
         {"bench.yaml:2: parallel_ports: a list holds at most 4096 items, this one 4097"}},
        {"a shift register of two thousand million stages",
         "version: 1\nparallel_ports:\n  - address: 0x378\n    shift_registers:\n"
         "      - {length: 2147483647, serial_in: 2, clock: 3, serial_out: 10}\n",
         {"bench.yaml:5: parallel_ports[0].shift_registers[0].length: a shift register has at "
          "most 65536 stages"}},
        {"an error queue of a million million entries",
         "version: 1\ninstruments:\n"
         "  - {name: a, address: 1, identity: x, error_queue_capacity: 1000000000000}\n",
         {"bench.yaml:3: instruments[0].error_queue_capacity: the error queue holds at most 1000 "
          "entries"}},
        {"a header pattern of more nodes than the bound",
         "version: 1\ninstruments:\n  - name: a\n    address: 1\n    identity: x\n"
         "    properties: [{name: p, type: boolean}]\n"
         "    commands: [{header: \"VOLTage" + optional_nodes + "\", action: set_property, property: p}]\n",
         {"bench.yaml:7: instruments[0].commands[0].header: an SCPI header pattern has at most 16 "
          "nodes, this one 17"}},
        {"two headers of fifteen optional nodes each, which one header matches",
         "version: 1\ninstruments:\n  - name: a\n    address: 1\n    identity: x\n"
         "    properties: [{name: p, type: boolean}]\n    commands:\n"
         "      - {header: \"VOLTage" + repeated("[:NODe]", 15, "") +
             "\", action: set_property, property: p}\n"
             "      - {header: \"VOLT" + repeated("[:LEVel]", 15, "") +
             "\", action: set_property, property: p}\n",
         {"bench.yaml:9: instruments[0].commands[1].header: the header clashes with the one at "
          "instruments[0].commands[0].header"}},
        {"an instrument of more commands than the bound",
         "version: 1\ninstruments:\n" + instrument_with_commands(501),
         {"bench.yaml:3: instruments[0].commands: an instrument has at most 500 commands and "
          "dialogues together, this one 501"}},
        {"a bus of more commands than the bound",
         "version: 1\ninstruments:\n" + instrument_with_commands(400, "a", 1) +
             instrument_with_commands(400, "b", 2) + instrument_with_commands(400, "c", 3),
         {"bench.yaml:5: instruments[2]: the instruments have at most 1000 commands and "
          "dialogues together, these 1200 up to here"}},
    };
    for (const auto& c : cases) EXPECT_EQ(diagnostics_of(c.text), c.diagnostics) << c.what;
}

TEST(BenchFileBounds, AFileWithinTheBoundsLoadsAliasesAndAll) {
    const std::string text = R"(version: 1
instruments:
  - &supply
    name: a
    address: 1
    identity: "Acme,PS-1,0001,1.0"
    properties: &properties [{name: voltage, type: number, minimum: 0, maximum: 10}]
    commands: &commands
      - {header: "VOLTage", action: set_property, property: voltage}
      - {header: "VOLTage?", action: query_property, property: voltage}
  - {name: b, address: 2, identity: "Acme,PS-1,0002,1.0", properties: *properties, commands: *commands}
)";
    const ParsedBench parsed = parse_bench(text, "bench.yaml");
    for (const auto& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    ASSERT_EQ(parsed.model->instruments.size(), 2u);
    EXPECT_EQ(parsed.model->instruments[1].model.commands.size(), 2u);
    EXPECT_EQ(parsed.model->instruments[1].model.properties.front().name, "voltage");
}

TEST(BenchFileBounds, ADeviceThatNeverEndsIsReadNoFurtherThanTheLargestBenchFile) {
    const ParsedBench parsed = benchrig::load_bench_file("/dev/zero");
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(parsed.diagnostics.front().text(),
              "/dev/zero:1: the file is larger than 1 MiB (a bench file has at most 1048576 bytes)");
}

TEST(BenchFileBounds, ADiagnosticQuotesALongNameInPart) {
    const std::string name(100000, 'k');
    const std::vector<std::string> lines =
        diagnostics_of("version: 1\ninstruments:\n  - {name: b, address: 2, identity: y, inputs: "
                       "[{name: n}]}\nconnections:\n  - {from: " + name + ".s, to: b.n}\n");
    ASSERT_EQ(lines.size(), 1u);
    const std::string message = "no instrument named " + name;
    EXPECT_EQ(lines.front(), "bench.yaml:5: connections[0].from: " +
                                 message.substr(0, benchrig::max_shown_message) + "...");
}

}  // namespace
}  // namespace benchrig_test
