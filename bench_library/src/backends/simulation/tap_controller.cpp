#include "backends/simulation/tap_controller.hpp"

#include <array>
#include <cstddef>

namespace benchrig::sim {

namespace {

constexpr std::size_t state_count = 16;

constexpr std::size_t index(TapState state) { return static_cast<std::size_t>(state); }

struct StateRow {
    std::string_view name;
    TapState on_tms0;
    TapState on_tms1;
};

using enum TapState;

// A table rather than a switch: every state has exactly two successors, and
// one row per state reads like the state diagram, so a wrong arrow shows.
constexpr std::array<StateRow, state_count> states = {{
    {"Test-Logic-Reset", run_test_idle, test_logic_reset},
    {"Run-Test/Idle", run_test_idle, select_dr_scan},
    {"Select-DR-Scan", capture_dr, select_ir_scan},
    {"Capture-DR", shift_dr, exit1_dr},
    {"Shift-DR", shift_dr, exit1_dr},
    {"Exit1-DR", pause_dr, update_dr},
    {"Pause-DR", pause_dr, exit2_dr},
    {"Exit2-DR", shift_dr, update_dr},
    {"Update-DR", run_test_idle, select_dr_scan},
    {"Select-IR-Scan", capture_ir, test_logic_reset},
    {"Capture-IR", shift_ir, exit1_ir},
    {"Shift-IR", shift_ir, exit1_ir},
    {"Exit1-IR", pause_ir, update_ir},
    {"Pause-IR", pause_ir, exit2_ir},
    {"Exit2-IR", shift_ir, update_ir},
    {"Update-IR", run_test_idle, select_dr_scan},
}};

constexpr std::array<TapState, 6> stable_states = {
    test_logic_reset, run_test_idle, shift_dr, shift_ir, pause_dr, pause_ir,
};

// paths[from][to] over stable_states, in that order. Paths into a Shift
// state from Test-Logic-Reset or Run-Test/Idle pass through Capture, so a
// scan started from there captures first.
constexpr std::array<std::array<std::string_view, 6>, 6> paths = {{
    // to: Test-Logic-Reset, Run-Test/Idle, Shift-DR, Shift-IR, Pause-DR, Pause-IR
    {{"", "0", "0100", "01100", "01010", "011010"}},    // from Test-Logic-Reset
    {{"111", "", "100", "1100", "1010", "11010"}},      // from Run-Test/Idle
    {{"11111", "110", "", "111100", "10", "1111010"}},  // from Shift-DR
    {{"11111", "110", "11100", "", "111010", "10"}},    // from Shift-IR
    {{"11111", "110", "10", "111100", "", "1111010"}},  // from Pause-DR
    {{"11111", "110", "11100", "10", "111010", ""}},    // from Pause-IR
}};

std::optional<std::size_t> stable_index(TapState state) {
    for (std::size_t i = 0; i < stable_states.size(); ++i) {
        if (stable_states[i] == state) return i;
    }
    return std::nullopt;
}

}  // namespace

TapState next(TapState state, bool tms) {
    const StateRow& row = states.at(index(state));
    return tms ? row.on_tms1 : row.on_tms0;
}

std::string_view state_name(TapState state) { return states.at(index(state)).name; }

bool is_stable(TapState state) { return stable_index(state).has_value(); }

std::optional<std::string_view> tms_path(TapState from, TapState to) {
    const auto row = stable_index(from);
    const auto column = stable_index(to);
    if (!row || !column) return std::nullopt;
    return paths[*row][*column];
}

}  // namespace benchrig::sim
