// The board device's pins driven and sensed through EXTEST scans of the
// simulated chain, and the board's wiring seen through them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "default_board_pins.hpp"
#include "jtag_sim_test_support.hpp"

namespace benchrig::sim::test {
namespace {

using namespace benchrig_test::px24;

class ScanPins : public ::testing::Test {
  protected:
    int set(unsigned pin, int level) { return chain.set_pin(pin, level).result; }

    // A read as the entry point makes it: both steps, the level or an error.
    int get(unsigned pin) {
        const int prepared = chain.prepare_pin_read(pin).result;
        if (prepared < 0) return prepared;
        return chain.read_pin(pin).result;
    }

    SimulatedJtagChain chain{default_bench().jtag};
};

TEST_F(ScanPins, PinsReadWhatTheWiringBringsThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, int>> sets;
        unsigned read;
        int expected;
    };
    const Case cases[] = {
        {"loop at its safe 0", {}, in0, 0},
        {"loop driven high", {{out0, 1}}, in0, 1},
        {"loop driven high, then low", {{out0, 1}, {out0, 0}}, in0, 0},
        {"second loop", {{out1, 1}}, in1, 1},
        {"second loop apart from the first", {{out1, 1}}, in0, 0},
        {"tri-state output off: pull-up", {}, in2, 1},
        {"tri-state output switched on", {{tso0, 0}}, in2, 0},
        {"bidirectional pin off: pull-up", {}, in3, 1},
        {"bidirectional pin driving", {{bio0, 0}}, in3, 0},
        {"bidirectional pin sensing OUT2", {{out2, 1}}, bio1, 1},
        {"bidirectional pin driving itself", {{out2, 1}, {bio1, 0}}, bio1, 0},
        {"input from BR-MCU7 in BYPASS", {}, in4, 0},
        {"unwired input", {{out0, 1}, {out1, 0}}, in5, 1},
        {"last unwired input", {}, in7, 1},
        {"output read back", {{out5, 1}}, out5, 1},
        {"tri-state output read while off", {}, tso1, 1},
    };
    for (const Case& c : cases) {
        chain = SimulatedJtagChain(default_bench().jtag);
        for (const auto& [pin, level] : c.sets) ASSERT_EQ(set(pin, level), BENCHRIG_OK) << c.what;
        EXPECT_EQ(get(c.read), c.expected) << c.what;
    }
}

TEST_F(ScanPins, SettingOnePinKeepsTheOthers) {
    ASSERT_EQ(set(out0, 1), BENCHRIG_OK);
    ASSERT_EQ(set(out1, 1), BENCHRIG_OK);
    ASSERT_EQ(set(out0, 0), BENCHRIG_OK);
    EXPECT_EQ(get(in1), 1);
    EXPECT_EQ(get(in0), 0);
}

TEST_F(ScanPins, PinsThatCannotServeAreRefusedWithoutAScan) {
    struct Case {
        const char* what;
        unsigned pin;
        bool settable;
        bool readable;
    };
    const Case cases[] = {
        {"pin 0", 0, false, false},
        {"a pin number without a cell", 9, false, false},
        {"beyond the package", 99, false, false},
        {"an input", in0, false, true},
    };
    for (const Case& c : cases) {
        if (!c.settable) {
            EXPECT_EQ(set(c.pin, 1), BENCHRIG_E_BAD_PIN) << c.what;
        }
        if (!c.readable) {
            EXPECT_EQ(chain.prepare_pin_read(c.pin).result, BENCHRIG_E_BAD_PIN) << c.what;
            EXPECT_EQ(chain.read_pin(c.pin).result, BENCHRIG_E_BAD_PIN) << c.what;
        }
    }
    // Every pin operation scans and ends in Run-Test/Idle; these did not.
    EXPECT_EQ(chain.board().state(), TapState::test_logic_reset);
}

TEST_F(ScanPins, APinOperationLeavesExtestLoadedInRunTestIdle) {
    ASSERT_EQ(set(out0, 1), BENCHRIG_OK);
    EXPECT_EQ(chain.board().state(), TapState::run_test_idle);
    const auto& devices = chain.board().devices();
    EXPECT_EQ(devices[controller].instruction(), InstructionAction::bypass);
    EXPECT_EQ(devices[expander].instruction(), InstructionAction::extest);
    EXPECT_EQ(devices[glue].instruction(), InstructionAction::bypass);
    EXPECT_EQ(data_path_length(chain), 1 + expander_cells + 1);
}

TEST_F(ScanPins, ResetReturnsTheOutputsToTheirSafeValues) {
    ASSERT_EQ(set(out0, 1), BENCHRIG_OK);
    chain.reset();
    EXPECT_EQ(get(in0), 0);
}

TEST_F(ScanPins, PinsAreLoadedAgainAfterAScanOfTheCallers) {
    ASSERT_EQ(set(out0, 1), BENCHRIG_OK);
    ir(chain, "111111111111");  // BYPASS: the pins go back to the devices' own logic
    EXPECT_EQ(chain.board().pin_level(expander, 0), false);
    EXPECT_EQ(get(in0), 1);
}

}  // namespace
}  // namespace benchrig::sim::test
