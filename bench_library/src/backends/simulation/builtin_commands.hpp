// The commands every simulated instrument has without its model naming
// them: the IEEE 488.2 common commands, the mandatory SCPI SYSTem nodes and
// SCPI's STATus subsystem, one row each in one table.
#ifndef BENCHRIG_BACKENDS_SIMULATION_BUILTIN_COMMANDS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_BUILTIN_COMMANDS_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/simulation/instrument_status.hpp"
#include "backends/simulation/scpi_errors.hpp"
#include "backends/simulation/scpi_parser.hpp"

namespace benchrig::sim {

enum class BuiltinCommand : int {
    identify,
    reset,
    clear_status,
    operation_complete,
    operation_complete_query,
    event_status_query,
    event_enable,
    event_enable_query,
    service_enable,
    service_enable_query,
    status_byte_query,
    self_test_query,
    wait,
    error_next_query,
    error_count_query,
    version_query,
    // The STATus subsystem: eight for OPERation, then the same eight for
    // QUEStionable, in this order (execute_status reads them by position).
    operation_event_query,
    operation_condition_query,
    operation_enable,
    operation_enable_query,
    operation_positive_transition,
    operation_positive_transition_query,
    operation_negative_transition,
    operation_negative_transition_query,
    questionable_event_query,
    questionable_condition_query,
    questionable_enable,
    questionable_enable_query,
    questionable_positive_transition,
    questionable_positive_transition_query,
    questionable_negative_transition,
    questionable_negative_transition_query,
    status_preset,
};

// A STATus command's place among the eight of its register set.
enum class StatusOperation {
    event_query,
    condition_query,
    enable,
    enable_query,
    positive_transition,
    positive_transition_query,
    negative_transition,
    negative_transition_query,
};
inline constexpr int status_operations = 8;

// A built-in command, its header compiled.
struct Builtin {
    HeaderPattern pattern;
    BuiltinCommand command;
    bool takes_parameter;  // one parameter, a mask; the others take none
};

// Every built-in command, in the order of BuiltinCommand.
const std::vector<Builtin>& builtin_commands();

// <code>,"<text>", with each quote of the text doubled as SCPI strings write it.
std::string quoted_error(int code, std::string_view text);
inline std::string quoted_error(ScpiError error) { return quoted_error(error.code, error.text); }
inline std::string quoted_error(const QueuedError& error) {
    return quoted_error(error.code, error.text);
}

inline constexpr int status_byte_largest = 0xff;
inline constexpr int status_register_largest = 0xffff;

// A register mask for *ESE and *SRE (0 to 255) or a STATus register (0 to
// 65535, bit 15 unused): decimal data rounded to a whole number.
std::optional<ScpiError> parse_mask(std::string_view parameter, int largest, int& mask);

}  // namespace benchrig::sim

#endif
