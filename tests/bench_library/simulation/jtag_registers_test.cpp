// The simulated chain's registers through real scans: what reset selects,
// what each register captures, how long each path is, and how the
// boundary register drives and senses the board's pins.
#include <gtest/gtest.h>

#include <string>

#include "jtag_sim_test_support.hpp"

namespace benchrig::sim::test {
namespace {

class DefaultChain : public ::testing::Test {
  protected:
    // One instruction per device, TDI end first, as IR scan text.
    std::string instructions(std::string_view mcu, std::string_view px, std::string_view gl) {
        return std::string(mcu) + std::string(px) + std::string(gl);
    }

    const JtagModel model = default_bench().jtag;
    SimulatedJtagChain chain{model};
};

TEST_F(DefaultChain, ResetSelectsIdcodeOrBypassInEveryDevice) {
    const std::string expected =
        code_text(*model.chain[controller].idcode) + code_text(*model.chain[expander].idcode) + "0";
    EXPECT_EQ(dr(chain, std::string(65, '0')), expected) << "at power-on";
    ir(chain, "000000000000");  // EXTEST everywhere
    ASSERT_EQ(chain.reset().result, BENCHRIG_OK);
    EXPECT_EQ(chain.board().state(), TapState::test_logic_reset);
    EXPECT_EQ(dr(chain, std::string(65, '0')), expected) << "after reset";
}

TEST_F(DefaultChain, InstructionCaptureIsZeroOneInEveryDevice) {
    EXPECT_EQ(ir(chain, "111111111111"),
              "0001"
              "00001"
              "001");
    EXPECT_EQ(ir(chain, "101010101010"),
              "0001"
              "00001"
              "001");
}

TEST_F(DefaultChain, BypassDelaysEachBitByOnePerDevice) {
    ir(chain, "111111111111");
    EXPECT_EQ(dr(chain, "00000001"), "00001000");
    // Bits come out in the order they went in, three clocks late, after
    // the three bypass bits' captured zeros.
    const std::string in = "1011001110001011";
    EXPECT_EQ(dr(chain, in), in.substr(3) + "000");
}

TEST_F(DefaultChain, ExtraBitsOfALongScanComeBackAfterTheCapturedPath) {
    const std::string codes =
        code_text(*model.chain[controller].idcode) + code_text(*model.chain[expander].idcode) + "0";
    // The first bits in are the last characters; they come out last, on top.
    const std::string extra = "11010011";
    const std::string out = dr(chain, std::string(65, '0') + extra);
    EXPECT_EQ(out, extra + codes);
}

TEST_F(DefaultChain, EachInstructionSelectsItsRegister) {
    struct Case {
        const char* instruction;
        const char* opcode;
        std::size_t expander_register;
    };
    const Case cases[] = {
        {"EXTEST", "00000", expander_cells},
        {"SAMPLE/PRELOAD", "00010", expander_cells},
        {"CLAMP", "00100", 1},
        {"HIGHZ", "00101", 1},
        {"IDCODE", "00110", 32},
        {"BYPASS", "11111", 1},
        {"an unlisted opcode", "01010", 1},
    };
    for (const Case& c : cases) {
        ir(chain, instructions("1111", c.opcode, "111"));
        EXPECT_EQ(data_path_length(chain), 1 + c.expander_register + 1) << c.instruction;
    }
}

// BR-PX24's OUT3 drives BR-MCU7's PA0, which BR-MCU7 samples: each row
// preloads OUT3's latch, then loads BR-PX24's instruction and reads PA0.
TEST_F(DefaultChain, TheInstructionDecidesWhatDrivesTheOutputs) {
    constexpr std::size_t out3 = 11;
    constexpr std::size_t pa0 = 0;
    struct Case {
        bool latch;
        const char* instruction;
        const char* opcode;
        std::size_t register_length;
        char pa0_reads;
    };
    const Case cases[] = {
        {true, "SAMPLE/PRELOAD", "00010", expander_cells, '0'},  // its own logic: safe 0
        {true, "IDCODE", "00110", 32, '0'},
        {true, "EXTEST", "00000", expander_cells, '1'},
        {false, "EXTEST", "00000", expander_cells, '0'},
        {true, "CLAMP", "00100", 1, '1'},
        {false, "CLAMP", "00100", 1, '0'},
        {false, "HIGHZ", "00101", 1, '1'},  // driver off: PA0's pull-up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instruction) + (c.latch ? " with 1" : " with 0"));
        chain.reset();
        ir(chain, instructions("0010", "00010", "111"));
        dr(chain,
           "0000" + (c.latch ? image(expander_cells, {out3}) : image(expander_cells, {})) + "0");
        ir(chain, instructions("0010", c.opcode, "111"));
        const std::string out = dr(chain, std::string(4 + c.register_length + 1, '0'));
        EXPECT_EQ(out[3 - pa0], c.pa0_reads);
    }
}

TEST_F(DefaultChain, SamplePreloadCapturesThePinsAndLoadsOnlyTheLatches) {
    constexpr std::size_t in0 = 0, in2 = 2, in5 = 5, out0 = 8;
    ir(chain, instructions("1111", "00010", "111"));
    const std::string preload = "0" + image(expander_cells, {out0}) + "0";
    // Captured before the preload: OUT0 at its safe 0, TSO0 off, IN5 unwired.
    const std::string first = dr(chain, preload);
    const auto expander_bit = [](const std::string& out, std::size_t cell) {
        return out.at(1 + expander_cells - 1 - cell);
    };
    EXPECT_EQ(expander_bit(first, in0), '0');
    EXPECT_EQ(expander_bit(first, out0), '0');
    EXPECT_EQ(expander_bit(first, in2), '1');
    EXPECT_EQ(expander_bit(first, in5), '1');
    // The latches now hold OUT0 = 1, but SAMPLE/PRELOAD does not drive it.
    EXPECT_EQ(expander_bit(dr(chain, preload), out0), '0');
    // EXTEST hands the pins to the latches: OUT0 drives 1 into IN0.
    ir(chain, instructions("1111", "00000", "111"));
    const std::string driven = dr(chain, preload);
    EXPECT_EQ(expander_bit(driven, out0), '1');
    EXPECT_EQ(expander_bit(driven, in0), '1');
}

TEST_F(DefaultChain, ExtestDrivesPinsBetweenDevices) {
    constexpr std::size_t pb0 = 2, pa0 = 0;    // BR-MCU7
    constexpr std::size_t in4 = 4, out3 = 11;  // BR-PX24
    ir(chain, instructions("0000", "00000", "111"));
    dr(chain, image(4, {pb0}) + image(expander_cells, {out3}) + "0");
    const std::string out = dr(chain, image(4, {pb0}) + image(expander_cells, {out3}) + "0");
    EXPECT_EQ(out.at(3 - pa0), '1');
    EXPECT_EQ(out.at(4 + expander_cells - 1 - in4), '1');
}

TEST(ChainWithoutIdcode, ResetSelectsBypassInTheDeviceWithoutOne) {
    struct Case {
        const char* chain;
        std::vector<JtagDeviceModel> devices;
        std::string scan_in;
        std::string expected;
    };
    const std::uint32_t code = 0x0badc0de | 1u;
    const Case cases[] = {
        {"alone", {small_device("A", 3, std::nullopt)}, "1111", "1110"},
        {"before one with an IDCODE",
         {small_device("A", 2, std::nullopt), small_device("B", 4, code)},
         std::string(33, '0'),
         "0" + code_text(code)},
        {"after one with an IDCODE",
         {small_device("B", 4, code), small_device("A", 2, std::nullopt)},
         std::string(33, '0'),
         code_text(code) + "0"},
    };
    for (const Case& c : cases) {
        JtagModel model;
        model.chain = c.devices;
        model.board.pin_device = "A";
        SimulatedJtagChain chain(model);
        chain.reset();
        EXPECT_EQ(dr(chain, c.scan_in), c.expected) << c.chain;
    }
}

}  // namespace
}  // namespace benchrig::sim::test
