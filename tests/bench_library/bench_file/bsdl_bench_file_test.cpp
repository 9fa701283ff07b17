// Chain devices described by a BSDL file in a bench file: what the file
// gives, what keys beside it replace, and where its faults are reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bench_file/bench_file.hpp"
#include "edited_text.hpp"

namespace benchrig {
namespace {

// A device with two pins, a tri-state output Y and an input A.
constexpr std::string_view device_file = R"bsdl(-- line 1
entity PART is
  generic (PHYSICAL_PIN_MAP : string := "P");
  port (TDI, TMS, TCK : in bit; TDO : out bit; A : in bit; Y : out bit);
  use STD_1149_1_2001.all;
  attribute PIN_MAP of PART : entity is PHYSICAL_PIN_MAP;
  constant P : PIN_MAP_STRING := "TDI:1, TMS:2, TCK:3, TDO:4, A:5, Y:6";
  attribute INSTRUCTION_LENGTH of PART : entity is 2;
  attribute INSTRUCTION_OPCODE of PART : entity is
    "EXTEST (00), SAMPLE (01), IDCODE (10), BYPASS (11)";
  attribute INSTRUCTION_CAPTURE of PART : entity is "01";
  attribute IDCODE_REGISTER of PART : entity is "XXXX0000000000000001000000000111";
  attribute BOUNDARY_LENGTH of PART : entity is 3;
  attribute BOUNDARY_REGISTER of PART : entity is
    "0 (BC_1, A, input, X), " &
    "1 (BC_1, *, control, 0), " &
    "2 (BC_1, Y, output3, X, 1, 0, Z)";
end PART;
)bsdl";

std::string part(std::string_view from = {}, std::string_view to = {}) {
    return from.empty() ? std::string(device_file) : replaced(device_file, from, to);
}

// The files a test bench names, from memory.
IncludedFiles files(std::map<std::string, std::string> texts) {
    return [texts = std::move(texts)](const std::string& path) {
        IncludedFile file{.shown_name = "dev/" + path};
        if (const auto found = texts.find(path); found != texts.end())
            file.text = found->second;
        else
            file.failure = "no such file";
        return file;
    };
}

// A bench of one device U1 named by its BSDL file at line 5, with `device`
// (more keys of it, indented) and `board` (more board keys) added.
std::string bench(std::string_view device = {}, std::string_view board = {}) {
    return "version: 1\njtag:\n  chain:\n    - name: U1\n      bsdl: part.bsd\n" +
           std::string(device) + "  board:\n    pin_device: U1\n" + std::string(board);
}

std::string diagnostics(const ParsedBench& parsed) {
    std::string text;
    for (const BenchDiagnostic& d : parsed.diagnostics) text += d.text() + "\n";
    return text;
}

TEST(BsdlBenchFile, ADeviceIsWhatItsFileSays) {
    const ParsedBench parsed = parse_bench(bench(), "b.yaml", files({{"part.bsd", part()}}));
    ASSERT_TRUE(parsed.model) << diagnostics(parsed);
    const JtagDeviceModel& d = parsed.model->jtag.chain.at(0);
    EXPECT_EQ(d.name, "U1");
    EXPECT_EQ(d.bsdl->file, "part.bsd");
    EXPECT_EQ(d.bsdl->entity, "PART");
    EXPECT_EQ(d.ir_length, 2);
    EXPECT_EQ(d.idcode, 0x00001007u);
    EXPECT_EQ(d.instructions.size(), 4u);
    ASSERT_EQ(d.boundary.size(), 3u);
    EXPECT_EQ(d.boundary[2].pin, "Y");
    EXPECT_EQ(d.boundary[2].pin_number, 6u);
}

TEST(BsdlBenchFile, KeysBesideTheFileReplaceWhatItGives) {
    const std::string instructions =
        "      instructions:\n"
        "        - {name: EXTEST, opcode: \"00\", action: extest}\n"
        "        - {name: SAMPLE, opcode: \"10\", action: sample_preload}\n"
        "        - {name: BYPASS, opcode: \"11\", action: bypass}\n";
    // The revision in the IDCODE's X bits, as the board's part has it.
    ParsedBench parsed =
        parse_bench(bench("      idcode: 0x70001007\n"), "b.yaml", files({{"part.bsd", part()}}));
    ASSERT_TRUE(parsed.model) << diagnostics(parsed);
    EXPECT_EQ(parsed.model->jtag.chain[0].idcode, 0x70001007u);
    EXPECT_EQ(parsed.model->jtag.chain[0].idcode_pattern, "XXXX0000000000000001000000000111");

    // Instructions replace the file's whole list, here one without IDCODE,
    // so the file's IDCODE goes with a key that says so.
    parsed = parse_bench(bench(instructions), "b.yaml", files({{"part.bsd", part()}}));
    EXPECT_EQ(diagnostics(parsed),
              "dev/part.bsd:12: jtag.chain[0].idcode: an IDCODE needs an IDCODE instruction "
              "(from jtag.chain[0].bsdl at b.yaml:5)\n");

    parsed = parse_bench(bench("      boundary:\n        - {function: input, pin: A, number: 9}\n"),
                         "b.yaml", files({{"part.bsd", part()}}));
    ASSERT_TRUE(parsed.model) << diagnostics(parsed);
    ASSERT_EQ(parsed.model->jtag.chain[0].boundary.size(), 1u);
    EXPECT_EQ(parsed.model->jtag.chain[0].boundary[0].pin_number, 9u);
}

// The file in two packages, P and Q, with `default` as the generic's default.
std::string two_packages(std::string_view generic_default) {
    std::string text =
        part("  constant P : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, A:5, Y:6\";\n",
             "  constant P : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, A:5, Y:6\";\n"
             "  constant Q : PIN_MAP_STRING := \"TDI:11, TMS:12, TCK:13, TDO:14, A:15, Y:16\";\n");
    return text.replace(text.find("\"P\""), 3, "\"" + std::string(generic_default) + "\"");
}

TEST(BsdlBenchFile, APackageKeyChoosesThePinMap) {
    struct Case {
        std::string_view generic_default, package_key;
        std::optional<unsigned> y_number;  // none: refused, with `expected`
        std::string_view expected;
    };
    const Case cases[] = {
        {"P", "", 6u, ""},
        {"P", "      package: Q\n", 16u, ""},
        {"UNDEFINED", "      package: P\n", 6u, ""},
        {"UNDEFINED",
         "",
         {},
         "dev/part.bsd:3: generic: the generic's default UNDEFINED is none of the file's pin "
         "maps: give the package with `package` beside `bsdl` (one of P, Q) (from "
         "jtag.chain[0].bsdl at b.yaml:5)\n"},
        {"P",
         "      package: R\n",
         {},
         "b.yaml:6: jtag.chain[0].package: dev/part.bsd has no pin map R (it has P, Q)\n"},
    };
    for (const Case& c : cases) {
        const ParsedBench parsed = parse_bench(
            bench(c.package_key), "b.yaml", files({{"part.bsd", two_packages(c.generic_default)}}));
        EXPECT_EQ(diagnostics(parsed), c.expected) << c.package_key;
        if (!c.y_number) continue;
        ASSERT_TRUE(parsed.model) << c.package_key;
        const JtagDeviceModel& d = parsed.model->jtag.chain[0];
        EXPECT_EQ(d.boundary[2].pin_number, c.y_number) << c.package_key;
        EXPECT_EQ(d.bsdl->package, c.y_number == 16u ? "Q" : "P");
    }
    // A PIN_MAP naming its constant itself leaves nothing to choose.
    ParsedBench fixed = parse_bench(
        bench("      package: Q\n"), "b.yaml",
        files({{"part.bsd",
                replaced(two_packages("P"), "entity is PHYSICAL_PIN_MAP;", "entity is P;")}}));
    EXPECT_EQ(diagnostics(fixed),
              "b.yaml:6: jtag.chain[0].package: dev/part.bsd has its PIN_MAP fixed to P, not "
              "chosen by its generic: no other package can be chosen\n");
    // Only a device read from its BSDL file has a package to choose.
    const ParsedBench parsed = parse_bench(
        "version: 1\njtag:\n  chain:\n    - name: U1\n      ir_length: 2\n      package: P\n"
        "      instructions:\n        - {name: EXTEST, opcode: \"00\", action: extest}\n"
        "        - {name: SAMPLE, opcode: \"10\", action: sample_preload}\n"
        "        - {name: BYPASS, opcode: \"11\", action: bypass}\n"
        "      boundary:\n        - {function: input, pin: A, number: 1}\n"
        "  board:\n    pin_device: U1\n",
        "b.yaml", files({}));
    EXPECT_EQ(diagnostics(parsed),
              "b.yaml:6: jtag.chain[0].package: only a device read from its BSDL file has this "
              "key\n");
}

TEST(BsdlBenchFile, FaultsAreReportedAtTheFilesLineWithTheKeyThatNamesIt) {
    struct Case {
        std::string bench;
        std::string file;
        std::string_view expected;
    };
    const Case cases[] = {
        // The reader's own faults; the device's missing parts and the wires
        // to its pins are not judged besides.
        {bench({}, "    wires:\n      - {from: U1.Y, to: U1.B}\n"),
         part("(BC_1, A, input, X)", "(BC_1, B, input, X)"),
         "dev/part.bsd:15: BOUNDARY_REGISTER: cell 0: no port B in the port list "
         "(from jtag.chain[0].bsdl at b.yaml:5)\n"},
        // The model's rules on what the file gave, at the line it came from.
        {bench(), part("entity is 2;", "entity is 3;"),
         "dev/part.bsd:9: jtag.chain[0].instructions: no BYPASS instruction with the all-ones "
         "opcode 111 (from jtag.chain[0].bsdl at b.yaml:5)\n"
         "dev/part.bsd:10: jtag.chain[0].instructions[0].opcode: the opcode is not 3 characters 0 "
         "or 1, as the IR is long (from jtag.chain[0].bsdl at b.yaml:5)\n"
         "dev/part.bsd:10: jtag.chain[0].instructions[1].opcode: the opcode is not 3 characters 0 "
         "or 1, as the IR is long (from jtag.chain[0].bsdl at b.yaml:5)\n"
         "dev/part.bsd:10: jtag.chain[0].instructions[2].opcode: the opcode is not 3 characters 0 "
         "or 1, as the IR is long (from jtag.chain[0].bsdl at b.yaml:5)\n"
         "dev/part.bsd:10: jtag.chain[0].instructions[3].opcode: the opcode is not 3 characters 0 "
         "or 1, as the IR is long (from jtag.chain[0].bsdl at b.yaml:5)\n"
         "dev/part.bsd:11: jtag.chain[0].ir_capture: the instruction capture is 3 characters 0, 1 "
         "or X, as the IR is long, ending in 01 (from jtag.chain[0].bsdl at b.yaml:5)\n"},
        {bench(),
         part("  attribute IDCODE_REGISTER of PART : entity is "
              "\"XXXX0000000000000001000000000111\";\n",
              ""),
         "dev/part.bsd:10: jtag.chain[0].idcode: an IDCODE instruction needs the device's IDCODE "
         "(from jtag.chain[0].bsdl at b.yaml:5)\n"},
        {bench(), part("IDCODE (10)", "IDCODE (00)"),
         "dev/part.bsd:10: jtag.chain[0].instructions[2].opcode: duplicate opcode 00 (also at line "
         "10) (from jtag.chain[0].bsdl at b.yaml:5)\n"},
        // A key of the bench file is judged at its own line.
        {bench("      idcode: 0x70001006\n"), part(),
         "b.yaml:6: jtag.chain[0].idcode: IDCODE 0x70001006 does not match the device's IDCODE "
         "XXXX0000000000000001000000000111 (bit 0)\n"
         "b.yaml:6: jtag.chain[0].idcode: an IDCODE has bit 0 set and a manufacturer other than "
         "0x7F\n"},
        {bench(), "",
         "b.yaml:5: jtag.chain[0].bsdl: cannot read the BSDL file dev/nothing.bsd: no such file\n"},
        // In the order of the bench file, a file's faults where it is named;
        // an IR length beside the file replaces its own.
        {"version: 1\njtag:\n  chain:\n    - {name: U1, bsdl: part.bsd}\n"
         "    - {name: U2, ir_length: 40, bsdl: part.bsd}\n  board: {pin_device: U3}\n",
         part("(BC_1, Y, output3", "(BC_11, Y, output3"),
         "dev/part.bsd:17: BOUNDARY_REGISTER: cell 2: the cell type BC_11 is not read: the "
         "packages define BC_1 to BC_10 (from jtag.chain[0].bsdl at b.yaml:4)\n"
         "b.yaml:5: jtag.chain[1].ir_length: IR length 40 is outside 2 to 32\n"
         "dev/part.bsd:17: BOUNDARY_REGISTER: cell 2: the cell type BC_11 is not read: the "
         "packages define BC_1 to BC_10 (from jtag.chain[1].bsdl at b.yaml:5)\n"
         "b.yaml:6: jtag.board.pin_device: no device named U3 in the chain\n"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> texts;
        if (!c.file.empty()) texts.emplace("part.bsd", c.file);
        std::string text = c.bench;
        if (c.file.empty()) text.replace(text.find("part.bsd"), 8, "nothing.bsd");
        const ParsedBench parsed = parse_bench(text, "b.yaml", files(texts));
        EXPECT_FALSE(parsed.model);
        const std::string got = diagnostics(parsed);
        if (c.expected.back() == '\n')
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_NE(got.find(c.expected), std::string::npos) << got;
    }
}

TEST(BsdlBenchFile, FaultsOfTwoFilesFollowTheBenchFilesOrder) {
    const ParsedBench parsed = parse_bench(
        "version: 1\njtag:\n  chain:\n    - {name: U1, bsdl: a.bsd}\n    - {name: U1, bsdl: "
        "b.bsd}\n"
        "  board: {pin_device: U1}\n",
        "b.yaml",
        files({{"a.bsd", part("(BC_1, A, input, X)", "(BC_1, Q, input, X)")},
               {"b.bsd", part("entity PART is", "entity PART")}}));
    EXPECT_EQ(diagnostics(parsed),
              "dev/a.bsd:15: BOUNDARY_REGISTER: cell 0: no port Q in the port list (from "
              "jtag.chain[0].bsdl at b.yaml:4)\n"
              "b.yaml:5: jtag.chain[1].name: duplicate device name U1 (also at line 4)\n"
              "dev/b.bsd:3: expected `is` after the entity's name, found 'generic' (from "
              "jtag.chain[1].bsdl at b.yaml:5)\n");
}

TEST(BsdlBenchFile, FilesAreReadBesideTheBenchFileAndOnlyRegularOnes) {
    namespace fs = std::filesystem;
    char folder[] = "/tmp/benchrig-bsdl-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path dir(folder);
    fs::create_directory(dir / "parts");
    std::ofstream(dir / "parts" / "part.bsd") << device_file;
    std::ofstream(dir / "bench.yaml")
        << "version: 1\njtag:\n  chain:\n    - {name: U1, bsdl: parts/part.bsd}\n"
           "  board: {pin_device: U1}\n";
    // Longer than a BSDL file can be, without taking the disk.
    std::ofstream(dir / "parts" / "huge.bsd").close();
    fs::resize_file(dir / "parts" / "huge.bsd", (16u << 20) + 1);
    const ParsedBench parsed = load_bench_file((dir / "bench.yaml").string());
    EXPECT_TRUE(parsed.model) << diagnostics(parsed);

    const IncludedFiles beside = files_beside((dir / "bench.yaml").string());
    EXPECT_TRUE(beside("parts/part.bsd").text);
    EXPECT_EQ(beside("parts/../parts/part.bsd").shown_name, (dir / "parts" / "part.bsd").string());
    struct Refused {
        std::string path;
        std::string_view failure;
    };
    const Refused refused[] = {
        {"parts", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {"parts/huge.bsd", "it is longer than 16 MiB, more than a BSDL file holds"},
        {"parts/none.bsd", "No such file or directory"},
        {"", "the path is empty"},
        {std::string("part\0s", 6), "the path holds a NUL byte"},
    };
    for (const Refused& r : refused) {
        const IncludedFile file = beside(r.path);
        EXPECT_FALSE(file.text) << r.path;
        EXPECT_EQ(file.failure, r.failure) << r.path;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace benchrig
