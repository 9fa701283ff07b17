// The built-in commands' table, and what the IEEE 488.2 common commands and
// SCPI's SYSTem nodes do; the STATus subsystem's are in status_commands.cpp.
#include "backends/simulation/builtin_commands.hpp"

#include <array>

#include "backends/simulation/instrument_values.hpp"
#include "backends/simulation/simulated_instrument.hpp"
#include "model/enum_tables.hpp"
#include "os/lasting.hpp"

namespace benchrig::sim {

namespace {

constexpr bool mask = true;  // the row's command takes a mask

struct BuiltinRow {
    const char* header;
    BuiltinCommand command;
    bool takes_parameter = false;
};

constexpr auto builtin_rows = std::to_array<BuiltinRow>({
    {"*IDN?", BuiltinCommand::identify},
    {"*RST", BuiltinCommand::reset},
    {"*CLS", BuiltinCommand::clear_status},
    {"*OPC", BuiltinCommand::operation_complete},
    {"*OPC?", BuiltinCommand::operation_complete_query},
    {"*ESR?", BuiltinCommand::event_status_query},
    {"*ESE", BuiltinCommand::event_enable, mask},
    {"*ESE?", BuiltinCommand::event_enable_query},
    {"*SRE", BuiltinCommand::service_enable, mask},
    {"*SRE?", BuiltinCommand::service_enable_query},
    {"*STB?", BuiltinCommand::status_byte_query},
    {"*TST?", BuiltinCommand::self_test_query},
    {"*WAI", BuiltinCommand::wait},
    {"SYSTem:ERRor[:NEXT]?", BuiltinCommand::error_next_query},
    {"SYSTem:ERRor:COUNt?", BuiltinCommand::error_count_query},
    {"SYSTem:VERSion?", BuiltinCommand::version_query},
    {"STATus:OPERation[:EVENt]?", BuiltinCommand::operation_event_query},
    {"STATus:OPERation:CONDition?", BuiltinCommand::operation_condition_query},
    {"STATus:OPERation:ENABle", BuiltinCommand::operation_enable, mask},
    {"STATus:OPERation:ENABle?", BuiltinCommand::operation_enable_query},
    {"STATus:OPERation:PTRansition", BuiltinCommand::operation_positive_transition, mask},
    {"STATus:OPERation:PTRansition?", BuiltinCommand::operation_positive_transition_query},
    {"STATus:OPERation:NTRansition", BuiltinCommand::operation_negative_transition, mask},
    {"STATus:OPERation:NTRansition?", BuiltinCommand::operation_negative_transition_query},
    {"STATus:QUEStionable[:EVENt]?", BuiltinCommand::questionable_event_query},
    {"STATus:QUEStionable:CONDition?", BuiltinCommand::questionable_condition_query},
    {"STATus:QUEStionable:ENABle", BuiltinCommand::questionable_enable, mask},
    {"STATus:QUEStionable:ENABle?", BuiltinCommand::questionable_enable_query},
    {"STATus:QUEStionable:PTRansition", BuiltinCommand::questionable_positive_transition, mask},
    {"STATus:QUEStionable:PTRansition?", BuiltinCommand::questionable_positive_transition_query},
    {"STATus:QUEStionable:NTRansition", BuiltinCommand::questionable_negative_transition, mask},
    {"STATus:QUEStionable:NTRansition?", BuiltinCommand::questionable_negative_transition_query},
    {"STATus:PRESet", BuiltinCommand::status_preset},
});

static_assert(rows_in_enum_order(builtin_rows, &BuiltinRow::command));

// Made when the library is loaded rather than at their first use, so that no
// call waits on a first-use guard that a fork may have left taken.
const Lasting<std::vector<Builtin>> compiled_builtins([] {
    std::vector<Builtin> compiled;
    for (const BuiltinRow& row : builtin_rows)
        compiled.push_back({compile_pattern(row.header), row.command, row.takes_parameter});
    return compiled;
}());

}  // namespace

const std::vector<Builtin>& builtin_commands() { return compiled_builtins.get(); }

std::string quoted_error(int code, std::string_view text) {
    std::string quoted = std::to_string(code) + ",\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<ScpiError> parse_mask(std::string_view parameter, int largest, int& mask) {
    const auto number = parse_numeric(parameter);
    if (!number) return scpi_error::data_type;
    if (!number->suffix.empty()) return scpi_error::suffix_not_allowed;
    const auto value = number->value();
    if (!value) return scpi_error::data_out_of_range;
    const double rounded = whole(*value);
    if (rounded < 0.0 || rounded > largest) return scpi_error::data_out_of_range;
    mask = static_cast<int>(rounded);
    return std::nullopt;
}

// One case per common command: the switch is the table's second column.
std::optional<ScpiError> SimulatedInstrument::execute_builtin(const Builtin& builtin,
                                                              const Unit& unit,
                                                              Exchange& exchange) {
    if (builtin.takes_parameter && unit.parameters.empty()) return scpi_error::missing_parameter;
    if (unit.parameters.size() > (builtin.takes_parameter ? 1u : 0u))
        return scpi_error::parameter_not_allowed;
    if (builtin.command >= BuiltinCommand::operation_event_query)
        return execute_status(builtin.command, unit, exchange);
    int mask = 0;
    switch (builtin.command) {
        case BuiltinCommand::identify:
            exchange.replies.push_back(model_.identity);
            break;
        case BuiltinCommand::reset:
            reset();
            break;
        case BuiltinCommand::clear_status:
            status_.clear();
            break;
        case BuiltinCommand::operation_complete:
            // Every command finishes before the next one starts, so the operation
            // is complete as soon as it is asked about.
            status_.set_event(esr_bit::operation_complete);
            break;
        case BuiltinCommand::operation_complete_query:
            exchange.replies.push_back("1");
            break;
        case BuiltinCommand::event_status_query:
            exchange.replies.push_back(std::to_string(status_.take_event_status()));
            break;
        case BuiltinCommand::event_enable:
            if (auto error = parse_mask(unit.parameters.front(), status_byte_largest, mask))
                return error;
            status_.set_event_enable(mask);
            break;
        case BuiltinCommand::event_enable_query:
            exchange.replies.push_back(std::to_string(status_.event_enable()));
            break;
        case BuiltinCommand::service_enable:
            if (auto error = parse_mask(unit.parameters.front(), status_byte_largest, mask))
                return error;
            status_.set_service_enable(mask);
            break;
        case BuiltinCommand::service_enable_query:
            exchange.replies.push_back(std::to_string(status_.service_enable()));
            break;
        case BuiltinCommand::status_byte_query: {
            // Replies of earlier units of this message count as queued output.
            const bool available = !output_queue_.empty() || !exchange.replies.empty();
            exchange.replies.push_back(std::to_string(status_.status_byte(available)));
            break;
        }
        case BuiltinCommand::self_test_query:
            exchange.replies.push_back("0");
            break;
        case BuiltinCommand::error_next_query:
            exchange.replies.push_back(quoted_error(status_.next_error()));
            break;
        case BuiltinCommand::error_count_query:
            exchange.replies.push_back(std::to_string(status_.error_count()));
            break;
        case BuiltinCommand::version_query:
            exchange.replies.push_back("1999.0");
            break;
        default:
            break;  // *WAI: every command has finished already
    }
    return std::nullopt;
}

}  // namespace benchrig::sim
