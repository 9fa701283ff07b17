// The simulated chain of the example board whose devices come from their
// BSDL files (examples/benches/bsdl_board.yaml): what the files say beyond
// a hand-written device (an instruction capture, registers known by their
// length, private instructions, several opcodes for one instruction, a
// control cell reset with the TAP, CLAMP and HIGHZ) and the pins by their
// grid numbers.
#include <gtest/gtest.h>

#include <string>

#include "bench_file/bench_file.hpp"
#include "jtag_sim_test_support.hpp"

namespace benchrig::sim::test {
namespace {

// U1 (BR-IOX16, IR 5, 20 cells) then U2 (BR-CLK8, IR 3, 9 cells).
constexpr std::size_t u1_cells = 20;

JtagModel board_model() {
    const ParsedBench parsed =
        load_bench_file(std::string(BENCHRIG_EXAMPLE_BENCHES) + "/bsdl_board.yaml");
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    return parsed.model ? parsed.model->jtag : JtagModel{};
}

// U1's boundary register text (cell 19 on the left) with the cells in `ones` set.
std::string u1_image(std::initializer_list<std::size_t> ones) { return image(u1_cells, ones); }

// The level U1's cell `cell` captured, from a DR scan of U1 alone (U2 in BYPASS).
char u1_cell(const std::string& scan_out, std::size_t cell) {
    return scan_out.at(u1_cells - 1 - cell);
}

TEST(BsdlSimulation, InstructionsDoWhatTheFileSays) {
    SimulatedJtagChain chain(board_model());
    chain.reset();
    // INSTRUCTION_CAPTURE "0X101" then "001".
    EXPECT_EQ(ir(chain, std::string(8, '1')),
              "00101"
              "001");
    struct Case {
        const char* what;
        std::string u1_opcode;
        std::size_t path;  // U1's data register and U2's bypass bit
    };
    const Case cases[] = {
        {"BYPASS's second opcode", "11110", 1 + 1},
        {"a private instruction the file gives no register", "10001", 1 + 1},
        {"USERCODE", "00101", 32 + 1},
        {"TRIM, a register of 6 bits", "01000", 6 + 1},
    };
    for (const Case& c : cases) {
        ir(chain, c.u1_opcode + "111");
        // The registers' captured 0s come out first, then the ones.
        EXPECT_EQ(dr(chain, std::string(64, '1')),
                  std::string(64 - c.path, '1') + std::string(c.path, '0'))
            << c.what;
    }
}

TEST(BsdlSimulation, AControlrCellIsResetWithTheTapAndAControlCellIsNot) {
    SimulatedJtagChain chain(board_model());
    chain.reset();
    // Preloaded: IO(1) (cell 13) driving 0 through the controlr cell 12,
    // IO(2) (cell 15) driving 1 through the control cell 14.
    const std::string preload = u1_image({12, 14, 15}) + "0";
    ir(chain,
       "00010"
       "111");  // PRELOAD
    dr(chain, preload);
    ir(chain,
       "00000"
       "111");  // EXTEST
    std::string out = dr(chain, preload);
    EXPECT_EQ(u1_cell(out, 13), '0') << "IO(1) driven 0";
    EXPECT_EQ(u1_cell(out, 16), '1') << "IO(2) driven 1, seen by its input cell";
    // Test-Logic-Reset, then EXTEST without a preload: IO(1) is let go (its
    // pull-up reads 1), IO(2)'s latches still drive it.
    chain.reset();
    ir(chain,
       "00000"
       "111");
    out = dr(chain, preload);
    EXPECT_EQ(u1_cell(out, 13), '1') << "IO(1) off, pulled up";
    EXPECT_EQ(u1_cell(out, 16), '1') << "IO(2) still driven";
}

TEST(BsdlSimulation, ClampHoldsThePinsAndHighzLetsThemGo) {
    SimulatedJtagChain chain(board_model());
    chain.reset();
    // U1's DRIVE(1), ball C3, is wired to U2's OE (U2's cell 1).
    ASSERT_EQ(chain.set_pin(3003, 1).result, BENCHRIG_OK);
    ir(chain,
       "00111"
       "001");  // CLAMP, SAMPLE
    EXPECT_EQ(dr(chain, std::string(10, '0')).at(1 + 8 - 1), '1');
    ir(chain,
       "00110"
       "001");  // HIGHZ: the board pulls OE down
    EXPECT_EQ(dr(chain, std::string(10, '0')).at(1 + 8 - 1), '0');
}

TEST(BsdlSimulation, PinsGoByTheirGridNumbers) {
    SimulatedJtagChain chain(board_model());
    chain.reset();
    // IO(2), ball D4, has an output3 cell and an input cell.
    JtagOutcome set = chain.set_pin(4004, 1);
    ASSERT_EQ(set.result, BENCHRIG_OK);
    EXPECT_EQ(set.log.back(), "set pin 4004 (IO(2)) to 1");
    EXPECT_EQ(chain.read_pin(4004).result, 1);
    ASSERT_EQ(chain.set_pin(4004, 0).result, BENCHRIG_OK);
    EXPECT_EQ(chain.read_pin(4004).result, 0);
    // SENSE(0) at B1 is an input; TCK's ball A1 has no cell.
    set = chain.set_pin(2001, 1);
    EXPECT_EQ(set.result, BENCHRIG_E_BAD_PIN);
    EXPECT_EQ(set.log.back(), "set pin 2001 to 1 refused: pin 2001 (SENSE(0)) is an input");
    EXPECT_EQ(chain.read_pin(1001).result, BENCHRIG_E_BAD_PIN);
}

// A merged cell captures its pin like any pin cell, while its latch does
// the other function's work: OE_N's input cell switches Y, and the cells of
// IO(1) and IO(2) each drive and sense their pin.
TEST(BsdlSimulation, MergedCellsSenseTheirPinAndDoTheirOtherWork) {
    const ParsedBench parsed =
        load_bench_file(std::string(BENCHRIG_TEST_BENCHES) + "/merged_cells_board.yaml");
    for (const BenchDiagnostic& d : parsed.diagnostics) ADD_FAILURE() << d.text();
    ASSERT_TRUE(parsed.model);
    SimulatedJtagChain chain(parsed.model->jtag);
    chain.reset();
    // SO8: OE_N 5, A 6, Y 7, IO(1) 8, IO(2) 9. IO(2) drives its safe 1.
    EXPECT_EQ(chain.read_pin(5).result, 1);
    ASSERT_EQ(chain.set_pin(9, 0).result, BENCHRIG_OK);
    EXPECT_EQ(chain.read_pin(9).result, 0) << "IO(2) senses what it drives";
    EXPECT_EQ(chain.read_pin(5).result, 0) << "OE_N senses IO(2)";
    // Y on: its control cell, OE_N's, holds 0 while OE_N's pin reads 1.
    ASSERT_EQ(chain.set_pin(7, 1).result, BENCHRIG_OK);
    ASSERT_EQ(chain.set_pin(9, 1).result, BENCHRIG_OK);
    EXPECT_EQ(chain.read_pin(5).result, 1);
    EXPECT_EQ(chain.read_pin(6).result, 1) << "A senses Y, which its control keeps on";
    ASSERT_EQ(chain.set_pin(7, 0).result, BENCHRIG_OK);
    EXPECT_EQ(chain.read_pin(6).result, 0);
    // IO(1): driven, and let go to its pull-up after reset.
    ASSERT_EQ(chain.set_pin(8, 0).result, BENCHRIG_OK);
    EXPECT_EQ(chain.read_pin(8).result, 0);
    chain.reset();
    EXPECT_EQ(chain.read_pin(8).result, 1);
    // OE_N is an input only; its cell's other function gives it no driver.
    EXPECT_EQ(chain.set_pin(5, 1).result, BENCHRIG_E_BAD_PIN);
    // Test-Logic-Reset puts the merged controlr cell at its disable value:
    // EXTEST without a preload finds Y off (A reads the board's pull-up).
    chain.reset();
    ir(chain, "00");
    const std::string out = dr(chain, std::string(6, '0'));
    EXPECT_EQ(out.at(6 - 1 - 2), '1') << "A, cell 2, with Y off";
}

}  // namespace
}  // namespace benchrig::sim::test
