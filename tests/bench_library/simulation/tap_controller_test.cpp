// The TAP controller against the IEEE 1149.1 state diagram: every arrow,
// every state's name, and the TMS paths between the stable states.
#include "backends/simulation/tap_controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace benchrig::sim {
namespace {

using enum TapState;

constexpr std::array all_states = {
    test_logic_reset, run_test_idle, select_dr_scan, capture_dr,     shift_dr,   exit1_dr,
    pause_dr,         exit2_dr,      update_dr,      select_ir_scan, capture_ir, shift_ir,
    exit1_ir,         pause_ir,      exit2_ir,       update_ir,
};

constexpr std::array stable_states = {
    test_logic_reset, run_test_idle, shift_dr, shift_ir, pause_dr, pause_ir,
};

TapState walk(TapState from, std::string_view tms) {
    for (const char bit : tms) from = next(from, bit == '1');
    return from;
}

TEST(TapController, EveryStateMovesAsTheDiagramShows) {
    struct Arrow {
        TapState from;
        bool tms;
        TapState to;
    };
    const Arrow arrows[] = {
        {test_logic_reset, false, run_test_idle},
        {test_logic_reset, true, test_logic_reset},
        {run_test_idle, false, run_test_idle},
        {run_test_idle, true, select_dr_scan},
        {select_dr_scan, false, capture_dr},
        {select_dr_scan, true, select_ir_scan},
        {capture_dr, false, shift_dr},
        {capture_dr, true, exit1_dr},
        {shift_dr, false, shift_dr},
        {shift_dr, true, exit1_dr},
        {exit1_dr, false, pause_dr},
        {exit1_dr, true, update_dr},
        {pause_dr, false, pause_dr},
        {pause_dr, true, exit2_dr},
        {exit2_dr, false, shift_dr},
        {exit2_dr, true, update_dr},
        {update_dr, false, run_test_idle},
        {update_dr, true, select_dr_scan},
        {select_ir_scan, false, capture_ir},
        {select_ir_scan, true, test_logic_reset},
        {capture_ir, false, shift_ir},
        {capture_ir, true, exit1_ir},
        {shift_ir, false, shift_ir},
        {shift_ir, true, exit1_ir},
        {exit1_ir, false, pause_ir},
        {exit1_ir, true, update_ir},
        {pause_ir, false, pause_ir},
        {pause_ir, true, exit2_ir},
        {exit2_ir, false, shift_ir},
        {exit2_ir, true, update_ir},
        {update_ir, false, run_test_idle},
        {update_ir, true, select_dr_scan},
    };
    for (const Arrow& a : arrows) {
        EXPECT_EQ(next(a.from, a.tms), a.to) << state_name(a.from) << " with TMS " << a.tms;
    }
}

TEST(TapController, StatesHaveTheirStandardNames) {
    const std::array<std::string_view, 16> names = {
        "Test-Logic-Reset", "Run-Test/Idle",  "Select-DR-Scan", "Capture-DR",
        "Shift-DR",         "Exit1-DR",       "Pause-DR",       "Exit2-DR",
        "Update-DR",        "Select-IR-Scan", "Capture-IR",     "Shift-IR",
        "Exit1-IR",         "Pause-IR",       "Exit2-IR",       "Update-IR",
    };
    for (std::size_t i = 0; i < all_states.size(); ++i)
        EXPECT_EQ(state_name(all_states[i]), names[i]);
}

TEST(TapController, FiveTmsOnesResetFromEveryState) {
    for (const TapState state : all_states)
        EXPECT_EQ(walk(state, "11111"), test_logic_reset) << state_name(state);
}

TEST(TapController, TmsPathsReachTheirTargetFromEveryStableState) {
    for (const TapState from : stable_states) {
        for (const TapState to : stable_states) {
            const auto path = tms_path(from, to);
            ASSERT_TRUE(path) << state_name(from) << " -> " << state_name(to);
            EXPECT_EQ(walk(from, *path), to)
                << state_name(from) << " -> " << state_name(to) << " by " << *path;
            if (from == to) {
                EXPECT_EQ(*path, "");
            }
        }
    }
}

TEST(TapController, ScansFromResetOrIdlePassThroughCapture) {
    for (const TapState from : {test_logic_reset, run_test_idle}) {
        for (const auto& [shift, capture] :
             {std::pair{shift_dr, capture_dr}, std::pair{shift_ir, capture_ir}}) {
            const std::string_view path = *tms_path(from, shift);
            TapState state = from;
            bool captured = false;
            for (const char bit : path) {
                state = next(state, bit == '1');
                captured = captured || state == capture;
            }
            EXPECT_TRUE(captured) << state_name(from) << " -> " << state_name(shift);
        }
    }
}

TEST(TapController, OnlyTheSixStableStatesHavePaths) {
    for (const TapState state : all_states) {
        const bool stable =
            std::find(stable_states.begin(), stable_states.end(), state) != stable_states.end();
        EXPECT_EQ(is_stable(state), stable) << state_name(state);
        EXPECT_EQ(tms_path(state, run_test_idle).has_value(), stable) << state_name(state);
        EXPECT_EQ(tms_path(run_test_idle, state).has_value(), stable) << state_name(state);
    }
}

}  // namespace
}  // namespace benchrig::sim
