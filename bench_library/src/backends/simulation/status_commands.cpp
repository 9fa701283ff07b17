// What SCPI's STATus subsystem commands do: the OPERation and QUEStionable
// register sets' event, condition, enable and transition registers, and
// STATus:PRESet.
#include "backends/simulation/builtin_commands.hpp"
#include "backends/simulation/simulated_instrument.hpp"

namespace benchrig::sim {

std::optional<ScpiError> SimulatedInstrument::execute_status(BuiltinCommand command,
                                                             const Unit& unit, Exchange& exchange) {
    static_assert(static_cast<int>(BuiltinCommand::questionable_event_query) ==
                      static_cast<int>(BuiltinCommand::operation_event_query) + status_operations &&
                  static_cast<int>(BuiltinCommand::status_preset) ==
                      static_cast<int>(BuiltinCommand::operation_event_query) +
                          2 * status_operations);
    if (command == BuiltinCommand::status_preset) {
        status_.operation().preset();
        status_.questionable().preset();
        return std::nullopt;
    }
    const int at =
        static_cast<int>(command) - static_cast<int>(BuiltinCommand::operation_event_query);
    StatusRegister& reg = at < status_operations ? status_.operation() : status_.questionable();
    int mask = 0;
    if (!unit.parameters.empty()) {
        if (auto error = parse_mask(unit.parameters.front(), status_register_largest, mask))
            return error;
    }
    switch (static_cast<StatusOperation>(at % status_operations)) {
        case StatusOperation::event_query:
            exchange.replies.push_back(std::to_string(reg.take_event()));
            break;
        case StatusOperation::condition_query:
            exchange.replies.push_back(std::to_string(reg.condition()));
            break;
        case StatusOperation::enable:
            reg.set_enable(mask);
            break;
        case StatusOperation::enable_query:
            exchange.replies.push_back(std::to_string(reg.enable()));
            break;
        case StatusOperation::positive_transition:
            reg.set_positive_transition(mask);
            break;
        case StatusOperation::positive_transition_query:
            exchange.replies.push_back(std::to_string(reg.positive_transition()));
            break;
        case StatusOperation::negative_transition:
            reg.set_negative_transition(mask);
            break;
        case StatusOperation::negative_transition_query:
            exchange.replies.push_back(std::to_string(reg.negative_transition()));
            break;
    }
    return std::nullopt;
}

}  // namespace benchrig::sim
