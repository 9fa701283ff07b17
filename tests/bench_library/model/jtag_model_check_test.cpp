// A JTAG chain model that does not hold together is refused when the
// simulated chain is built from it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "jtag_sim_test_support.hpp"

namespace benchrig::sim::test {
namespace {

TEST(JtagModelCheck, TheDefaultChainBuilds) {
    const JtagModel model = default_bench().jtag;
    ASSERT_EQ(model.chain.size(), 3u);
    EXPECT_EQ(model.board.pin_device, model.chain[expander].name);
    EXPECT_NO_THROW(SimulatedJtagChain{model});
}

// SAMPLE and PRELOAD may share an opcode, as makers' files mostly have them
// since the two became instructions of their own; any other pair of
// instructions on one opcode is a clash.
TEST(JtagModelCheck, OnlySampleAndPreloadShareAnOpcode) {
    const auto with = [](InstructionModel added) {
        JtagModel model = default_bench().jtag;
        model.chain[expander].instructions.push_back(std::move(added));
        return model;
    };
    // BR-PX24's SAMPLE/PRELOAD is at 00010.
    EXPECT_NO_THROW(
        SimulatedJtagChain{with({"PRELOAD", "00010", InstructionAction::sample_preload})});
    EXPECT_THROW(SimulatedJtagChain{with({"IDCODE", "00010", InstructionAction::idcode})},
                 std::invalid_argument);
    EXPECT_THROW(SimulatedJtagChain{with({"HIGHZ", "00000", InstructionAction::highz})},
                 std::invalid_argument);
}

TEST(JtagModelCheck, InconsistentModelsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(JtagModel&)> spoil;
    };
    const auto px = [](JtagModel& m) -> JtagDeviceModel& { return m.chain[expander]; };
    const Case cases[] = {
        {"no device", [](JtagModel& m) { m.chain.clear(); }},
        {"two devices of one name", [&](JtagModel& m) { m.chain[glue].name = px(m).name; }},
        {"a device without a name", [](JtagModel& m) { m.chain[glue].name.clear(); }},
        {"IR length 1", [](JtagModel& m) { m.chain[glue] = small_device("BR-GL3", 1, {}); }},
        {"IR length 33", [](JtagModel& m) { m.chain[glue] = small_device("BR-GL3", 33, {}); }},
        {"opcode of the wrong length",
         [&](JtagModel& m) { px(m).instructions[0].opcode = "0000"; }},
        {"opcode not in bits", [&](JtagModel& m) { px(m).instructions[0].opcode = "0000x"; }},
        {"opcode used twice", [&](JtagModel& m) { px(m).instructions[1].opcode = "00000"; }},
        {"all ones not BYPASS",
         [&](JtagModel& m) { px(m).instructions.back().action = InstructionAction::clamp; }},
        {"no all-ones BYPASS", [&](JtagModel& m) { px(m).instructions.back().opcode = "11110"; }},
        {"no EXTEST", [&](JtagModel& m) { px(m).instructions.erase(px(m).instructions.begin()); }},
        {"no SAMPLE/PRELOAD",
         [&](JtagModel& m) { px(m).instructions[1].action = InstructionAction::bypass; }},
        {"IDCODE instruction without a code", [&](JtagModel& m) { px(m).idcode.reset(); }},
        {"code without an IDCODE instruction", [](JtagModel& m) { m.chain[glue].idcode = 0x3u; }},
        {"IDCODE bit 0 clear", [&](JtagModel& m) { px(m).idcode = 0x21024586u; }},
        {"IDCODE manufacturer 0x7F", [&](JtagModel& m) { px(m).idcode = 0x210240ffu; }},
        {"no boundary register", [&](JtagModel& m) { px(m).boundary.clear(); }},
        {"safe value 2", [&](JtagModel& m) { px(m).boundary[8].safe_value = 2; }},
        {"one pin's cells with two numbers",
         [&](JtagModel& m) {
             px(m).boundary[5] = px(m).boundary[12];  // a second cell at OUT4, sensing it
             px(m).boundary[5].function = CellFunction::input;
             px(m).boundary[5].pin_number = 6u;
         }},
        {"two cells driving one pin",
         [&](JtagModel& m) {
             px(m).boundary[12].pin = "OUT5";
             px(m).boundary[12].pin_number = 16u;
         }},
        {"a register instruction without a length",
         [&](JtagModel& m) {
             px(m).instructions.push_back({"USERCODE", "00111", InstructionAction::data_register});
         }},
        {"a register longer than the simulation keeps",
         [&](JtagModel& m) {
             px(m).instructions.push_back(
                 {"BIG", "00111", InstructionAction::data_register, max_register_length + 1});
         }},
        {"a length on an instruction that is no register",
         [&](JtagModel& m) { px(m).instructions[0].register_length = 8; }},
        {"output3 without a control cell",
         [&](JtagModel& m) {
             px(m).boundary[17].function = CellFunction::output3;
             px(m).boundary[17].control.reset();
         }},
        {"a bidirectional cell its own control cell",
         [&](JtagModel& m) { px(m).boundary[21].control = 21u; }},
        {"an internal cell at a pin",
         [&](JtagModel& m) {
             px(m).boundary.push_back({.function = CellFunction::internal, .pin = "X"});
         }},
        {"a merged cell of a bidirectional and an input cell",
         [&](JtagModel& m) { px(m).boundary[21].merged = CellFunction::input; }},
        {"a merged cell of two outputs",
         [&](JtagModel& m) { px(m).boundary[8].merged = CellFunction::output2; }},
        {"instruction capture of the wrong length",
         [&](JtagModel& m) { px(m).ir_capture = "0001"; }},
        {"instruction capture not ending in 01", [&](JtagModel& m) { px(m).ir_capture = "00011"; }},
        {"IDCODE outside its pattern",
         [&](JtagModel& m) { px(m).idcode_pattern = "0011XXXXXXXXXXXXXXXXXXXXXXXXXXX1"; }},
        {"IDCODE pattern of 31 bits",
         [&](JtagModel& m) { px(m).idcode_pattern = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX1"; }},
        {"output without a pin name", [&](JtagModel& m) { px(m).boundary[8].pin.clear(); }},
        {"control cell with a pin", [&](JtagModel& m) { px(m).boundary[16].pin = "EN"; }},
        {"input with a control cell", [&](JtagModel& m) { px(m).boundary[0].control = 16u; }},
        {"bidirectional without a control cell",
         [&](JtagModel& m) { px(m).boundary[21].control.reset(); }},
        {"control beyond the register", [&](JtagModel& m) { px(m).boundary[17].control = 24u; }},
        {"control that is not a control cell",
         [&](JtagModel& m) { px(m).boundary[17].control = 8u; }},
        {"pin name twice", [&](JtagModel& m) { px(m).boundary[1].pin = "IN0"; }},
        {"pin number twice", [&](JtagModel& m) { px(m).boundary[1].pin_number = 1u; }},
        {"unknown pin device", [](JtagModel& m) { m.board.pin_device = "BR-XX"; }},
        {"wire from an unknown device",
         [](JtagModel& m) { m.board.wires[0].from.device = "BR-NONE"; }},
        {"wire from an unknown pin", [](JtagModel& m) { m.board.wires[0].from.pin = "OUT9"; }},
        {"wire from an input", [](JtagModel& m) { m.board.wires[0].from.pin = "IN7"; }},
        {"wire into an output", [](JtagModel& m) { m.board.wires[0].to.pin = "OUT7"; }},
        {"two wires into one pin",
         [](JtagModel& m) {
             m.board.wires.push_back({{"BR-PX24", "OUT7"}, {"BR-PX24", "IN0"}});
         }},
        {"undriven level 2", [](JtagModel& m) { m.board.undriven_level = 2; }},
    };
    for (const Case& c : cases) {
        JtagModel model = default_bench().jtag;
        c.spoil(model);
        EXPECT_THROW(SimulatedJtagChain{model}, std::invalid_argument) << c.what;
    }
}

}  // namespace
}  // namespace benchrig::sim::test
