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
        commands +=
            "{header: \"CMD" + std::to_string(i) + "\", action: set_fixed, property: p, value: A}";
    }
    return "version: 1\ninstruments:\n"
           "  - &i {name: a, address: 1, identity: x, commands: &c [" +
           commands + "]}\n" + repeated("  - *i", 200, "\n") + "\n";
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
                    std::to_string(i) + "\", action: set_property, property: p}";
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
         "    commands: [{header: \"VOLTage" +
             optional_nodes + "\", action: set_property, property: p}]\n",
         {"bench.yaml:7: instruments[0].commands[0].header: an SCPI header pattern has at most 16 "
          "nodes, this one 17"}},
        {"two headers of fifteen optional nodes each, which one header matches",
         "version: 1\ninstruments:\n  - name: a\n    address: 1\n    identity: x\n"
         "    properties: [{name: p, type: boolean}]\n    commands:\n"
         "      - {header: \"VOLTage" +
             repeated("[:NODe]", 15, "") +
             "\", action: set_property, property: p}\n"
             "      - {header: \"VOLT" +
             repeated("[:LEVel]", 15, "") + "\", action: set_property, property: p}\n",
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

// A BSDL file of a device with `cells` input pins, and `padding` bytes of
// comment before it.
std::string bsdl_of(std::size_t cells, std::size_t padding = 0) {
    std::string pins;
    std::string register_cells;
    for (std::size_t k = 0; k < cells; ++k) {
        if (k > 0) {
            pins += ",";
            register_cells += ", \" &\n    \"";
        }
        pins += std::to_string(k + 10);
        register_cells += std::to_string(k) + " (BC_1, P(" + std::to_string(k + 1) + "), input, X)";
    }
    std::string text;
    for (std::size_t written = 0; written < padding; written += 64)
        text += "-- " + std::string(60, '.') + "\n";
    return text +
           "entity BIG is\n"
           "  generic (PHYSICAL_PIN_MAP : string := \"PKG\");\n"
           "  port (TDI, TMS, TCK : in bit; TDO : out bit; P : in bit_vector(1 to " +
           std::to_string(cells) +
           "));\n"
           "  use STD_1149_1_2001.all;\n"
           "  attribute PIN_MAP of BIG : entity is PHYSICAL_PIN_MAP;\n"
           "  constant PKG : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, P:(" +
           pins +
           ")\";\n"
           "  attribute TAP_SCAN_IN of TDI : signal is true;\n"
           "  attribute TAP_SCAN_MODE of TMS : signal is true;\n"
           "  attribute TAP_SCAN_OUT of TDO : signal is true;\n"
           "  attribute TAP_SCAN_CLOCK of TCK : signal is (10.0e6, LOW);\n"
           "  attribute INSTRUCTION_LENGTH of BIG : entity is 2;\n"
           "  attribute INSTRUCTION_OPCODE of BIG : entity is \"BYPASS (11), EXTEST (00), SAMPLE "
           "(01)\";\n"
           "  attribute INSTRUCTION_CAPTURE of BIG : entity is \"01\";\n"
           "  attribute BOUNDARY_LENGTH of BIG : entity is " +
           std::to_string(cells) +
           ";\n"
           "  attribute BOUNDARY_REGISTER of BIG : entity is\n    \"" +
           register_cells +
           "\";\n"
           "end BIG;\n";
}

std::string chain_naming(const std::vector<std::string>& files) {
    std::string text = "version: 1\njtag:\n  chain:\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        text += "    - {name: U" + std::to_string(i) + ", bsdl: " + files[i] + "}\n";
    return text + "  board:\n    pin_device: U0\n";
}

TEST(BenchFileBounds, TheBsdlFilesABenchFileNamesAreReadOnceAndWithinTheirBounds) {
    // Devices naming one file of 40000 cells: read once, and the second
    // device takes the chain over its cells.
    int reads = 0;
    const std::string wide = bsdl_of(40000);
    const benchrig::IncludedFiles one = [&](const std::string& path) {
        ++reads;
        return benchrig::IncludedFile{.shown_name = path, .text = wide, .failure = {}};
    };
    ParsedBench parsed =
        parse_bench(chain_naming({"wide.bsd", "wide.bsd", "wide.bsd"}), "bench.yaml", one);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(parsed.diagnostics.front().text(),
              "bench.yaml:5: jtag.chain[1]: the chain's devices have at most 65536 boundary cells "
              "together, these 80000 up to here");

    // Files of 17 MiB each: the second goes over what the named files may
    // hold together, and no file is read after it.
    reads = 0;
    const std::string long_file = bsdl_of(8, std::size_t{17} << 20);
    const benchrig::IncludedFiles long_files = [&](const std::string& path) {
        ++reads;
        return benchrig::IncludedFile{.shown_name = path, .text = long_file, .failure = {}};
    };
    parsed = parse_bench(chain_naming({"a.bsd", "b.bsd", "c.bsd"}), "bench.yaml", long_files);
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(
        parsed.diagnostics.front().text(),
        "bench.yaml:5: jtag.chain[1].bsdl: the files the bench file names hold at most 32 MiB "
        "together, these " +
            std::to_string(2 * long_file.size()) + " bytes up to here");

    // Within the bounds, a device of the file loads.
    parsed = parse_bench(chain_naming({"wide.bsd"}), "bench.yaml", one);
    for (const auto& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    EXPECT_EQ(parsed.model->jtag.chain.front().boundary.size(), 40000u);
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
    EXPECT_EQ(
        parsed.diagnostics.front().text(),
        "/dev/zero:1: the file is larger than 1 MiB (a bench file has at most 1048576 bytes)");
}

TEST(BenchFileBounds, ADiagnosticQuotesALongNameInPart) {
    const std::string name(100000, 'k');
    const std::vector<std::string> lines = diagnostics_of(
        "version: 1\ninstruments:\n  - {name: b, address: 2, identity: y, inputs: "
        "[{name: n}]}\nconnections:\n  - {from: " +
        name + ".s, to: b.n}\n");
    ASSERT_EQ(lines.size(), 1u);
    const std::string message = "no instrument named " + name;
    EXPECT_EQ(lines.front(), "bench.yaml:5: connections[0].from: " +
                                 message.substr(0, benchrig::max_shown_message) + "...");
}

}  // namespace
}  // namespace benchrig_test
