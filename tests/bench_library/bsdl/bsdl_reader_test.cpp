// The BSDL reader: what each construct it reads gives in the device model,
// and the fault, at its line, for each construct it does not read.
#include "bsdl/bsdl_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "edited_text.hpp"
#include "model/jtag_lookup.hpp"

namespace benchrig {
namespace {

// A small device in lower case, with what real files have around the
// attributes that matter: comments, TAP attributes, a file's own attribute.
// Its lines are numbered for the cases below.
constexpr std::string_view small_device = R"bsdl(-- line 1: a test device
entity t_dev is
  generic (PHYSICAL_PIN_MAP : string := "DIP8");
  port (tck, tms, tdi : in bit; tdo : out bit;
        a : in bit; y : out bit; d : inout bit_vector(2 downto 1);
        vcc : linkage bit);
  use STD_1149_1_2001.all;
  attribute MY_NOTE : BSDL_EXTENSION;
  attribute PIN_MAP of t_dev : entity is PHYSICAL_PIN_MAP;
  constant DIP8 : PIN_MAP_STRING := "tck:1, tms:2, tdi:3, tdo:4, a:5, y:6, " &
                                    "d:(7, 8), vcc:9";
  attribute TAP_SCAN_CLOCK of tck : signal is (1.0e6, BOTH);
  attribute INSTRUCTION_LENGTH of t_dev : entity is 2;
  attribute INSTRUCTION_OPCODE of t_dev : entity is
    "EXT" & "EST (00), SAMPLE (01), IDCODE (10), BYPASS (11)";
  attribute INSTRUCTION_CAPTURE of t_dev : entity is "01";
  attribute IDCODE_REGISTER of t_dev : entity is "0001" & "0000000000000001" & "00000000011" & "1";
  attribute BOUNDARY_LENGTH of t_dev : entity is 5;
  attribute BOUNDARY_REGISTER of t_dev : entity is
    "0 (bc_1, a, input, x), 1 (BC_1, y, output2, 0)," &
    "2 (BC_2, *, control, 0)," &
    "3 (BC_7, d(2), bidir, X, 2, 0, Z)," &
    "4 (BC_7, d(1), bidir, X, 2, 0, Z)";
  attribute MY_NOTE of t_dev : entity is "anything";
end t_dev;
)bsdl";

// `small_device` with `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
    return replaced(small_device, from, to);
}

std::string faults_of(const ReadBsdl& read) {
    std::string text;
    for (const BsdlFault& f : read.faults)
        text +=
            std::to_string(f.line) + ": " + (f.key.empty() ? "" : f.key + ": ") + f.message + "\n";
    return text;
}

TEST(BsdlReader, ReadsASmallDeviceInAnyCase) {
    const ReadBsdl read = read_bsdl(small_device);
    ASSERT_TRUE(read.device) << faults_of(read);
    const JtagDeviceModel& d = *read.device;
    EXPECT_EQ(d.bsdl->entity, "t_dev");
    EXPECT_EQ(d.bsdl->package, "DIP8");
    EXPECT_EQ(d.ir_length, 2);
    EXPECT_EQ(d.ir_capture, "01");
    EXPECT_EQ(d.idcode, 0x10001007u);
    ASSERT_EQ(d.instructions.size(), 4u);
    // A word may run across the `&` between two strings.
    EXPECT_EQ(d.instructions[0].name, "EXTEST");
    EXPECT_EQ(d.instructions[0].action, InstructionAction::extest);
    ASSERT_EQ(d.boundary.size(), 5u);
    EXPECT_EQ(d.boundary[0].pin, "a");
    EXPECT_EQ(d.boundary[0].cell_type, "BC_1");
    EXPECT_TRUE(d.boundary[0].safe_any);
    // d is (2 downto 1): its pins go 7, 8 in that order.
    EXPECT_EQ(d.boundary[3].pin, "d(2)");
    EXPECT_EQ(d.boundary[3].package_pin, "7");
    EXPECT_EQ(d.boundary[4].pin_number, 8u);
    EXPECT_EQ(d.boundary[4].control, 2u);
    // Each part of the model knows its line.
    const auto line_of = [&](std::string_view path) {
        for (const auto& [part, line] : read.lines) {
            if (part == path) return line;
        }
        return 0;
    };
    EXPECT_EQ(line_of("ir_length"), 13);
    EXPECT_EQ(line_of("instructions[3]"), 15);
    EXPECT_EQ(line_of("boundary[3]"), 22);
    EXPECT_EQ(line_of("idcode"), 17);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string example_file(std::string_view name) {
    return file_text(std::string(BENCHRIG_EXAMPLE_BENCHES) + "/bsdl/" + std::string(name));
}

std::string test_file(std::string_view name) {
    return file_text(std::string(BENCHRIG_TEST_BSDL) + "/" + std::string(name));
}

TEST(BsdlReader, ReadsTheExampleDevices) {
    const ReadBsdl expander = read_bsdl(example_file("br_iox16.bsd"));
    ASSERT_TRUE(expander.device) << faults_of(expander);
    const JtagDeviceModel& x = *expander.device;
    // The generic picks CSP36 of the two pin maps.
    EXPECT_EQ(x.bsdl->package, "CSP36");
    EXPECT_EQ(x.ir_capture, "0X101");
    EXPECT_EQ(x.idcode_pattern, "XXXX0110100100010110010001001011");
    EXPECT_EQ(x.idcode, 0x0691644Bu);  // the X bits read as 0
    struct Instruction {
        std::string_view name, opcode;
        InstructionAction action;
        std::size_t length;
    };
    const Instruction instructions[] = {
        {"EXTEST", "00000", InstructionAction::extest, 0},
        {"SAMPLE", "00001", InstructionAction::sample_preload, 0},
        {"PRELOAD", "00010", InstructionAction::sample_preload, 0},
        {"IDCODE", "00100", InstructionAction::idcode, 0},
        {"USERCODE", "00101", InstructionAction::data_register, 32},
        {"HIGHZ", "00110", InstructionAction::highz, 0},
        {"CLAMP", "00111", InstructionAction::clamp, 0},
        {"TRIM", "01000", InstructionAction::data_register, 6},  // TRIM_REG[6]
        {"FACTORY", "10000", InstructionAction::bypass, 0},      // private, no register given
        {"FACTORY", "10001", InstructionAction::bypass, 0},
        {"BYPASS", "11111", InstructionAction::bypass, 0},
        {"BYPASS", "11110", InstructionAction::bypass, 0},
    };
    ASSERT_EQ(x.instructions.size(), std::size(instructions));
    for (std::size_t i = 0; i < std::size(instructions); ++i) {
        EXPECT_EQ(x.instructions[i].name, instructions[i].name) << i;
        EXPECT_EQ(x.instructions[i].opcode, instructions[i].opcode) << i;
        EXPECT_EQ(x.instructions[i].action, instructions[i].action) << i;
        EXPECT_EQ(x.instructions[i].register_length, instructions[i].length) << i;
    }
    struct Cell {
        std::size_t cell;
        CellFunction function;
        std::string_view pin, package_pin;
        std::optional<unsigned> number;
        std::optional<std::size_t> control;
        int disable;
        DisableResult result;
    };
    const Cell cells[] = {
        {0, CellFunction::clock, "CLK", "B6", 2006u, {}, 0, DisableResult::z},
        {5, CellFunction::output2, "DRIVE(0)", "C4", 3004u, {}, 0, DisableResult::z},
        {8, CellFunction::output2, "DRIVE(3)", "C1", 3001u, {}, 0, DisableResult::z},
        {9, CellFunction::control, "", "", {}, {}, 0, DisableResult::z},
        {10, CellFunction::output3, "TS", "D1", 4001u, 9u, 0, DisableResult::z},
        {11, CellFunction::output2, "IRQ_N", "D2", 4002u, 11u, 1, DisableResult::weak1},
        {12, CellFunction::controlr, "", "", {}, {}, 0, DisableResult::z},
        {13, CellFunction::bidirectional, "IO(1)", "D3", 4003u, 12u, 0, DisableResult::pull1},
        {15, CellFunction::output3, "IO(2)", "D4", 4004u, 14u, 0, DisableResult::keeper},
        {16, CellFunction::input, "IO(2)", "D4", 4004u, {}, 0, DisableResult::z},
        {17, CellFunction::observe_only, "MON", "E1", 5001u, {}, 0, DisableResult::z},
        {18, CellFunction::internal, "", "", {}, {}, 0, DisableResult::z},
    };
    ASSERT_EQ(x.boundary.size(), 20u);
    for (const Cell& c : cells) {
        const BoundaryCellModel& m = x.boundary[c.cell];
        EXPECT_EQ(m.function, c.function) << c.cell;
        EXPECT_EQ(m.pin, c.pin) << c.cell;
        EXPECT_EQ(m.package_pin, c.package_pin) << c.cell;
        EXPECT_EQ(m.pin_number, c.number) << c.cell;
        EXPECT_EQ(m.control, c.control) << c.cell;
        EXPECT_EQ(m.disable_value, c.disable) << c.cell;
        EXPECT_EQ(m.disable_result, c.result) << c.cell;
    }
    EXPECT_EQ(x.boundary[13].cell_type, "BC_7");
    EXPECT_EQ(x.boundary[8].safe_value, 1);

    const ReadBsdl clock = read_bsdl(example_file("br_clk8.bsd"));
    ASSERT_TRUE(clock.device) << faults_of(clock);
    const JtagDeviceModel& c = *clock.device;
    EXPECT_EQ(c.idcode, 0x20085097u);
    // INTEST selects the boundary register and RUNBIST its own; neither is
    // simulated beyond its length.
    ASSERT_EQ(c.instructions.size(), 6u);
    EXPECT_EQ(c.instructions[4].action, InstructionAction::data_register);
    EXPECT_EQ(c.instructions[4].register_length, 9u);
    EXPECT_EQ(c.instructions[5].register_length, 4u);
    EXPECT_EQ(c.boundary[6].pin, "CLKOUT(4)");
    EXPECT_EQ(c.boundary[6].pin_number, 10u);
}

// A device with 1149.6 pins: a differential transmitter on an AC_1 cell,
// selected by the AC_SELX cell 2, and the pulse and train instructions.
constexpr std::string_view ac_device = R"bsdl(entity ac_dev is
  generic (PHYSICAL_PIN_MAP : string := "BGA");
  port (TDI, TMS, TCK : in bit; TDO : out bit; TXP, TXN : buffer bit; RXP : in bit);
  use STD_1149_1_2001.all;
  use STD_1149_6_2003.all;
  attribute COMPONENT_CONFORMANCE of ac_dev : entity is "STD_1149_1_2001";
  attribute PIN_MAP of ac_dev : entity is PHYSICAL_PIN_MAP;
  constant BGA : PIN_MAP_STRING := "TDI:A1, TMS:A2, TCK:A3, TDO:A4, TXP:B1, TXN:B2, RXP:C1";
  attribute PORT_GROUPING of ac_dev : entity is "DIFFERENTIAL_VOLTAGE ((TXP, TXN))";
  attribute INSTRUCTION_LENGTH of ac_dev : entity is 3;
  attribute INSTRUCTION_OPCODE of ac_dev : entity is
    "EXTEST_PULSE (100), EXTEST_TRAIN (101), EXTEST (000), SAMPLE (001), PRELOAD (001), " &
    "BYPASS (111)";
  attribute INSTRUCTION_CAPTURE of ac_dev : entity is "X01";
  attribute REGISTER_ACCESS of ac_dev : entity is
    "BOUNDARY (EXTEST, SAMPLE, PRELOAD, EXTEST_PULSE, EXTEST_TRAIN)";
  attribute BOUNDARY_LENGTH of ac_dev : entity is 3;
  attribute BOUNDARY_REGISTER of ac_dev : entity is
    "2 (AC_SELX, *, internal, 0), 1 (AC_1, TXP, output2, X), 0 (BC_4, RXP, observe_only, X)";
  attribute AIO_COMPONENT_CONFORMANCE of ac_dev : entity is "STD_1149_6_2003";
  attribute AIO_EXTEST_PULSE_EXECUTION of ac_dev : entity is "Wait_Duration TCK 15";
  attribute AIO_Pin_Behavior of ac_dev : entity is "TXP : AC_Select=2";
end ac_dev;
)bsdl";

// A device programmed in the system (IEEE 1532): its ISC attributes, and
// ISC instructions on registers of the device's own.
constexpr std::string_view isc_device = R"bsdl(entity isc_dev is
  generic (PHYSICAL_PIN_MAP : string := "TQ");
  port (TDI, TMS, TCK : in bit; TDO : out bit; IO : inout bit);
  use STD_1149_1_2001.all;
  use STD_1532_2002.all;
  attribute PIN_MAP of isc_dev : entity is PHYSICAL_PIN_MAP;
  constant TQ : PIN_MAP_STRING := "TDI:1, TMS:2, TCK:3, TDO:4, IO:5";
  attribute INSTRUCTION_LENGTH of isc_dev : entity is 3;
  attribute INSTRUCTION_OPCODE of isc_dev : entity is
    "EXTEST (000), SAMPLE (001), PRELOAD (001), ISC_ENABLE (100), ISC_PROGRAM (101), " &
    "BYPASS (111)";
  attribute INSTRUCTION_CAPTURE of isc_dev : entity is "001";
  attribute REGISTER_ACCESS of isc_dev : entity is
    "ISC_DEFAULT[1] (ISC_ENABLE), ISC_PDATA[16] (ISC_PROGRAM)";
  attribute BOUNDARY_LENGTH of isc_dev : entity is 2;
  attribute BOUNDARY_REGISTER of isc_dev : entity is
    "0 (BC_1, *, control, 0), 1 (BC_7, IO, bidir, X, 0, 0, Z)";
  attribute ISC_CONFORMANCE of isc_dev : entity is "STD_1532_2002";
  attribute ISC_PIN_BEHAVIOR of isc_dev : entity is "HIGHZ";
  attribute ISC_STATUS of isc_dev : entity is "Implemented";
  attribute ISC_FLOW of isc_dev : entity is
    "FLOW_ENABLE INITIALIZE (ISC_ENABLE WAIT TCK 3, 1.0e-3)";
end isc_dev;
)bsdl";

TEST(BsdlReader, ReadsWhatMakersFilesWrite) {
    // SAMPLE and PRELOAD on one opcode, the usual way since 2001.
    ReadBsdl read = read_bsdl(edited("SAMPLE (01),", "SAMPLE (01), PRELOAD (01),"));
    ASSERT_TRUE(read.device) << faults_of(read);
    ASSERT_EQ(read.device->instructions.size(), 5u);
    EXPECT_EQ(read.device->instructions[2].name, "PRELOAD");
    EXPECT_EQ(read.device->instructions[2].opcode, "01");
    EXPECT_EQ(read.device->instructions[2].action, InstructionAction::sample_preload);
    // Every edition's package, and what a device says it conforms to.
    for (const std::string_view package :
         {"STD_1149_1_1990", "STD_1149_1_1994", "std_1149_1_2001", "STD_1149_1_2013"}) {
        read = read_bsdl(edited("STD_1149_1_2001", package));
        EXPECT_TRUE(read.device) << package << "\n" << faults_of(read);
    }
    for (const std::string_view conformance :
         {"STD_1149_1_1990", "STD_1149_1_1993", "STD_1149_1_2001", "STD_1149_1_2013"}) {
        read = read_bsdl(edited("  attribute PIN_MAP",
                                "  attribute COMPONENT_CONFORMANCE of t_dev : "
                                "entity is \"" +
                                    std::string(conformance) + "\";\n  attribute PIN_MAP"));
        EXPECT_TRUE(read.device) << conformance << "\n" << faults_of(read);
    }

    // Merged cells: one cell for two functions at one place in the register.
    read = read_bsdl(test_file("merged_cells.bsd"));
    ASSERT_TRUE(read.device) << faults_of(read);
    const JtagDeviceModel& m = *read.device;
    ASSERT_EQ(m.boundary.size(), 6u);
    // OE_N (QFN pin 5) is sensed by cell 1, which is also Y's control cell.
    const auto oe = pin_named(m, "OE_N");
    ASSERT_TRUE(oe);
    EXPECT_EQ(oe->sense, 1u);
    EXPECT_FALSE(oe->drive);
    EXPECT_EQ(m.boundary[1].pin_number, 5u);
    EXPECT_EQ(m.boundary[1].safe_value, 1);  // the control's 1, the input's X
    EXPECT_EQ(m.boundary[0].control, 1u);
    // IO(1) and IO(2) are driven and sensed by one cell each.
    for (const auto& [name, cell] : {std::pair{"IO(1)", 3u}, std::pair{"IO(2)", 5u}}) {
        const auto io = pin_named(m, name);
        ASSERT_TRUE(io) << name;
        EXPECT_EQ(io->drive, cell) << name;
        EXPECT_EQ(io->sense, cell) << name;
    }
    EXPECT_EQ(m.boundary[3].control, 4u);
    EXPECT_EQ(m.boundary[3].disable_result, DisableResult::pull1);
    EXPECT_EQ(m.boundary[5].safe_value, 1);

    // 1149.6: the AC cells read as the 1149.1 cells they stand for, the
    // pulse and train instructions as EXTEST for the 1149.1 view, after it.
    read = read_bsdl(ac_device);
    ASSERT_TRUE(read.device) << faults_of(read);
    const JtagDeviceModel& ac = *read.device;
    EXPECT_EQ(ac.bsdl->uses, (std::vector<std::string>{"STD_1149_1_2001", "STD_1149_6_2003"}));
    EXPECT_EQ(ac.boundary[1].function, CellFunction::output2);
    EXPECT_EQ(ac.boundary[1].cell_type, "AC_1");
    EXPECT_EQ(ac.boundary[1].pin_number, 2001u);
    EXPECT_EQ(ac.boundary[2].function, CellFunction::internal);
    EXPECT_EQ(*opcode_of(ac, InstructionAction::extest), "000");
    std::vector<std::pair<std::string, InstructionAction>> actions;
    for (const InstructionModel& i : ac.instructions) actions.emplace_back(i.name, i.action);
    EXPECT_EQ(actions, (std::vector<std::pair<std::string, InstructionAction>>{
                           {"EXTEST", InstructionAction::extest},
                           {"SAMPLE", InstructionAction::sample_preload},
                           {"PRELOAD", InstructionAction::sample_preload},
                           {"BYPASS", InstructionAction::bypass},
                           {"EXTEST_PULSE", InstructionAction::extest},
                           {"EXTEST_TRAIN", InstructionAction::extest}}));

    // 1532: the device's 1149.1 behaviour, its ISC instructions on their
    // registers, its ISC attributes checked and not used.
    read = read_bsdl(isc_device);
    ASSERT_TRUE(read.device) << faults_of(read);
    EXPECT_EQ(read.device->instructions[3].name, "ISC_ENABLE");
    EXPECT_EQ(read.device->instructions[3].register_length, 1u);
    EXPECT_EQ(read.device->instructions[4].register_length, 16u);
    read = read_bsdl(replaced(isc_device, "\"STD_1532_2002\"", "\"STD_1532_2008\""));
    EXPECT_EQ(faults_of(read),
              "18: ISC_CONFORMANCE: \"STD_1532_2008\" is not read: this reader knows "
              "STD_1532_2001 and STD_1532_2002\n");
    read = read_bsdl(replaced(isc_device, "  use STD_1532_2002.all;\n", ""));
    EXPECT_EQ(faults_of(read).substr(0, 80),
              "17: ISC_CONFORMANCE: not an attribute of STD_1149_1_2001, nor one the file decla");
}

TEST(BsdlReader, WhatItDoesNotReadIsAFaultAtItsLine) {
    struct Case {
        std::string text;
        std::string_view fault;
    };
    const Case cases[] = {
        // The text.
        {edited("-- line 1", "-- line 1\n$"), "2: unexpected character '$'\n"},
        {edited("\"anything\"", "\"anything"), "24: a string ends on the line it starts on\n"},
        {edited("entity is 5;", "entity is 5x;"), "18: a number runs into a word: \"5x\"\n"},
        // The entity's frame.
        {edited("entity t_dev is", "entity t_dev"),
         "3: expected `is` after the entity's name, found 'generic'\n"},
        {edited("  use STD", "  type t is (a, b);\n  use STD"),
         "7: a `type` statement is not read: an entity holds its generic, ports, use clauses, "
         "constants and attributes\n"},
        {edited("end t_dev;", "end t_other;"),
         "25: the entity ends with the name t_other, not t_dev\n"},
        {edited("end t_dev;", "end t_dev;\nentity second is"),
         "26: text after the end of the entity\n"},
        {edited("STD_1149_1_2001.all;", "STD_1149_1_2001.bc_1;"),
         "7: a use clause reads a whole package: `use STD_1149_1_2001.all;`\n"},
        {edited("bit_vector(2 downto 1)", "bit_vector(1 downto 2)"),
         "5: the vector's range runs the other way than `downto` says\n"},
        // Packages, attributes and constants.
        {edited("STD_1149_1_2001", "MAKER_CELLS"),
         "7: use: the package MAKER_CELLS is not read: this reader knows STD_1149_1_1990, "
         "STD_1149_1_1994, STD_1149_1_2001 and STD_1149_1_2013, and beside one of them "
         "STD_1149_6_2003, STD_1532_2001 and STD_1532_2002\n"},
        {edited("  use STD_1149_1_2001.all;\n", ""),
         "2: use: no `use STD_1149_1_2001.all;` (or another edition's package): the package "
         "gives the attributes their meaning\n"},
        {edited("  attribute MY_NOTE : BSDL_EXTENSION;\n", "\n"),
         "24: MY_NOTE: not an attribute of STD_1149_1_2001, nor one the file declares "
         "(`attribute MY_NOTE : BSDL_EXTENSION;`)\n"},
        {edited("INSTRUCTION_LENGTH of t_dev : entity is 2",
                "INSTRUCTION_LENGTH of t_dev : entity is \"2\""),
         "13: INSTRUCTION_LENGTH: its value is a whole number, not a string\n"},
        {edited("TAP_SCAN_CLOCK of tck : signal", "TAP_SCAN_CLOCK of t_dev : entity"),
         "12: TAP_SCAN_CLOCK: an attribute of a port: `of PORT : signal is ...`\n"},
        {edited("TAP_SCAN_CLOCK of tck", "TAP_SCAN_CLOCK of tclk"),
         "12: TAP_SCAN_CLOCK: of tclk, which is no port\n"},
        {edited("  attribute INSTRUCTION_CAPTURE",
                "  attribute INSTRUCTION_LENGTH of t_dev : entity is 2;\n  attribute "
                "INSTRUCTION_CAPTURE"),
         "16: INSTRUCTION_LENGTH: given twice (also at line 13)\n"},
        {edited("constant DIP8 : PIN_MAP_STRING := \"tck:1", "constant DIP8 : STRING := \"tck:1"),
         "10: constant: a constant of type STRING is not read; pin maps are PIN_MAP_STRING\n"
         "9: PIN_MAP: no PIN_MAP_STRING constant\n"},
        // The pin map.
        {edited("a:5, y:6", "a:5, q:6"), "10: DIP8: no port q in the port list\n"},
        {edited("\"d:(7, 8)", "\"d:(7)"),
         "11: DIP8: the port d(2 downto 1) has 2 bits, mapped to 1 pins\n"},
        {edited("a:5, y:6", "a:5, y:5"), "10: DIP8: the package pin 5 is given to a and to y\n"},
        // Instructions and registers.
        {edited("SAMPLE (01)", "SAMPLE (0X)"),
         "15: INSTRUCTION_OPCODE: SAMPLE: the opcode 0X is not bits 0 and 1\n"},
        {edited("IDCODE (10)", "TRIM (10)"),
         "15: INSTRUCTION_OPCODE: TRIM: REGISTER_ACCESS gives no register for it\n"},
        {edited("  attribute BOUNDARY_LENGTH",
                "  attribute REGISTER_ACCESS of t_dev : entity is \"BYPASS (EXTEST)\";\n  "
                "attribute BOUNDARY_LENGTH"),
         "18: REGISTER_ACCESS: EXTEST selects BOUNDARY, not BYPASS\n"},
        {edited("  attribute BOUNDARY_LENGTH",
                "  attribute REGISTER_ACCESS of t_dev : entity is \"MINE (SAMPLE, TRIM)\";\n  "
                "attribute BOUNDARY_LENGTH"),
         "18: REGISTER_ACCESS: the register MINE needs its length: MINE[bits]\n"
         "18: REGISTER_ACCESS: no instruction TRIM in INSTRUCTION_OPCODE\n"
         "18: REGISTER_ACCESS: SAMPLE selects BOUNDARY, not MINE\n"},
        {edited("\"0001\" & \"0000000000000001\"", "\"0001\" & \"000000000000001\""),
         "17: IDCODE_REGISTER: the register is 32 characters 0, 1 or X, not "
         "\"0001000000000000001000000000111\"\n"},
        {edited("  attribute INSTRUCTION_LENGTH of t_dev : entity is 2;\n", ""),
         "2: INSTRUCTION_LENGTH: the file gives no INSTRUCTION_LENGTH\n"},
        // The boundary register.
        {edited("(bc_1, a,", "(AC_1, a,"),
         "20: BOUNDARY_REGISTER: cell 0: the cell type AC_1 is STD_1149_6_2003's, which the file "
         "does not use\n"},
        {edited("y, output2", "y, output"),
         "20: BOUNDARY_REGISTER: cell 1: the function OUTPUT is not one of input, output2, "
         "output3, "
         "bidir, control, controlr, internal, clock, observe_only\n"},
        {edited("(bc_1, a,", "(bc_1, b,"),
         "20: BOUNDARY_REGISTER: cell 0: no port b in the port list\n"},
        {edited("d(1), bidir", "d(3), bidir"),
         "23: BOUNDARY_REGISTER: cell 4: d(3) is outside d(2 downto 1)\n"},
        {edited("d(1), bidir", "d, bidir"),
         "23: BOUNDARY_REGISTER: cell 4: d is a vector (2 downto 1): name the bit, d(i)\n"},
        {edited("(bc_1, a,", "(bc_1, vcc,"),
         "20: BOUNDARY_REGISTER: cell 0: vcc is a linkage port, which has no cells\n"},
        {edited("(bc_1, a,", "(bc_1, *,"),
         "20: BOUNDARY_REGISTER: cell 0: the input cell is at a port; * is for cells without "
         "one\n"},
        {edited("(BC_2, *, control", "(BC_2, a, control"),
         "21: BOUNDARY_REGISTER: cell 2: the control cell is at no port: write * for its port\n"},
        {edited("\"4 (BC_7, d(1)", "\"3 (BC_7, d(1)"),
         "23: BOUNDARY_REGISTER: cell 3: described twice (also at line 22), at d(2) and at d(1): "
         "a merged cell is at one port\n"
         "19: BOUNDARY_REGISTER: cell 4 of BOUNDARY_LENGTH 5 not described\n"},
        // Merged cells that cannot be one cell.
        {edited("\"2 (BC_2, *, control, 0),\"",
                "\"2 (BC_2, *, control, 0), 2 (BC_1, a, input, X),\""),
         "21: BOUNDARY_REGISTER: cell 2: described twice (also at line 21), as BC_2 and BC_1: a "
         "merged cell is one cell, of one type\n"},
        {edited("\"2 (BC_2, *, control, 0),\"",
                "\"2 (BC_2, *, control, 0), 2 (BC_2, a, input, 1),\""),
         "21: BOUNDARY_REGISTER: cell 2: described twice (also at line 21), with the safe values 0 "
         "and 1: one cell holds one\n"},
        {edited("\"2 (BC_2, *, control, 0),\"",
                "\"2 (BC_2, *, control, 0), 2 (BC_2, a, input, X), 2 (BC_2, a, input, X),\""),
         "21: BOUNDARY_REGISTER: cell 2: described three times (also at line 21); a merged cell is "
         "described twice at most\n"},
        // What another standard adds, without its package or not read.
        {edited("  attribute MY_NOTE of t_dev : entity is \"anything\";",
                "  attribute AIO_PIN_BEHAVIOR of t_dev : entity is \"y : AC_Select=2\";"),
         "24: AIO_PIN_BEHAVIOR: not an attribute of STD_1149_1_2001, nor one the file declares "
         "(`attribute AIO_PIN_BEHAVIOR : BSDL_EXTENSION;`)\n"},
        {edited("  attribute MY_NOTE of t_dev : entity is \"anything\";",
                "  attribute REGISTER_FIELDS of t_dev : entity is \"anything\";"),
         "24: REGISTER_FIELDS: an attribute of STD_1149_1_2013 this reader does not read\n"},
        {edited("\"4 (BC_7, d(1)", "\"5 (BC_7, d(1)"),
         "23: BOUNDARY_REGISTER: cell 5: beyond BOUNDARY_LENGTH 5 (cells are numbered from 0)\n"
         "19: BOUNDARY_REGISTER: cell 4 of BOUNDARY_LENGTH 5 not described\n"},
        {edited("y, output2, 0)", "y, output2, 2)"),
         "20: BOUNDARY_REGISTER: cell 1: the safe value is 0, 1 or X, not 2\n"},
        {edited("d(2), bidir, X, 2, 0, Z)", "d(2), bidir, X, 2, 0, FLOAT)"),
         "22: BOUNDARY_REGISTER: cell 3: the disable result is Z, WEAK0, WEAK1, PULL0, PULL1 or "
         "KEEPER, not FLOAT\n"},
        {edited("d(2), bidir, X, 2, 0, Z)", "d(2), bidir, X, 2, 0)"),
         "22: BOUNDARY_REGISTER: expected ',' after the disable value, found ')'\n"},
        {edited("entity is 5;", "entity is 5000000;"),
         "18: BOUNDARY_LENGTH: a boundary register of 1 to 200000 cells is read, not 5000000\n"},
    };
    for (const Case& c : cases) {
        const ReadBsdl read = read_bsdl(c.text);
        EXPECT_FALSE(read.device.has_value()) << c.fault;
        EXPECT_EQ(faults_of(read), c.fault);
    }
}

TEST(BsdlReader, NumbersPackagePinsByTheirNames) {
    struct Case {
        std::string_view name;
        std::optional<unsigned> number;
    };
    const Case cases[] = {
        {"17", 17u},
        {"0", 0u},
        {"A1", 1001u},
        {"B12", 2012u},
        {"Z999", 26999u},
        {"AA3", 27003u},
        {"ab3", 28003u},
        {"ZZZ1", 18278001u},
        // No number: a column of 0 or of four digits, four letters, other names.
        {"A0", {}},
        {"A1000", {}},
        {"AAAA1", {}},
        {"P1_3", {}},
        {"TDI", {}},
        {"", {}},
        {"1234567890", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(package_pin_number(c.name), c.number) << c.name;
}

}  // namespace
}  // namespace benchrig
