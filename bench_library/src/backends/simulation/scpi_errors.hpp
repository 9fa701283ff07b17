// The standard SCPI error codes the simulated instruments report, and which
// event status bit each class of error sets.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SCPI_ERRORS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SCPI_ERRORS_HPP

#include <string_view>

namespace benchrig::sim {

struct ScpiError {
    int code = 0;
    std::string_view text = "No error";
};

namespace scpi_error {
inline constexpr ScpiError none{0, "No error"};
inline constexpr ScpiError invalid_character{-101, "Invalid character"};
inline constexpr ScpiError syntax{-102, "Syntax error"};
inline constexpr ScpiError data_type{-104, "Data type error"};
inline constexpr ScpiError parameter_not_allowed{-108, "Parameter not allowed"};
inline constexpr ScpiError missing_parameter{-109, "Missing parameter"};
inline constexpr ScpiError undefined_header{-113, "Undefined header"};
inline constexpr ScpiError header_suffix_out_of_range{-114, "Header suffix out of range"};
inline constexpr ScpiError invalid_suffix{-131, "Invalid suffix"};
inline constexpr ScpiError suffix_too_long{-134, "Suffix too long"};
inline constexpr ScpiError suffix_not_allowed{-138, "Suffix not allowed"};
inline constexpr ScpiError data_out_of_range{-222, "Data out of range"};
inline constexpr ScpiError illegal_parameter_value{-224, "Illegal parameter value"};
inline constexpr ScpiError queue_overflow{-350, "Queue overflow"};
inline constexpr ScpiError query_interrupted{-410, "Query INTERRUPTED"};
inline constexpr ScpiError query_unterminated{-420, "Query UNTERMINATED"};
}  // namespace scpi_error

// Bits of the standard event status register (*ESR?).
namespace esr_bit {
inline constexpr int operation_complete = 1 << 0;
inline constexpr int query_error = 1 << 2;
inline constexpr int device_error = 1 << 3;
inline constexpr int execution_error = 1 << 4;
inline constexpr int command_error = 1 << 5;
}  // namespace esr_bit

// The event bit an error sets follows from its hundreds: -1xx command,
// -2xx execution, -3xx device-dependent, -4xx query.
constexpr int esr_bit_for(int code) {
    if (code <= -100 && code > -200) return esr_bit::command_error;
    if (code <= -200 && code > -300) return esr_bit::execution_error;
    if (code <= -300 && code > -400) return esr_bit::device_error;
    if (code <= -400 && code > -500) return esr_bit::query_error;
    return 0;
}

}  // namespace benchrig::sim

#endif
