// The IEEE 1149.1 TAP controller: its sixteen states, the one transition
// function that TMS drives on each TCK, and the TMS sequences that lead
// from one stable state to another.
#ifndef BENCHRIG_BACKENDS_SIMULATION_TAP_CONTROLLER_HPP
#define BENCHRIG_BACKENDS_SIMULATION_TAP_CONTROLLER_HPP

#include <optional>
#include <string_view>

namespace benchrig::sim {

enum class TapState {
    test_logic_reset,
    run_test_idle,
    select_dr_scan,
    capture_dr,
    shift_dr,
    exit1_dr,
    pause_dr,
    exit2_dr,
    update_dr,
    select_ir_scan,
    capture_ir,
    shift_ir,
    exit1_ir,
    pause_ir,
    exit2_ir,
    update_ir,
};

// The state after one TCK with TMS at `tms`.
TapState next(TapState state, bool tms);

// "Test-Logic-Reset", "Run-Test/Idle", "Shift-DR", ...
std::string_view state_name(TapState state);

// A state the TAP can stay in while TCK runs with TMS held.
bool is_stable(TapState state);

// The TMS bits, in the order they are clocked, that lead from one stable
// state to another ("" to stay); nothing when either state is not stable.
std::optional<std::string_view> tms_path(TapState from, TapState to);

}  // namespace benchrig::sim

#endif
