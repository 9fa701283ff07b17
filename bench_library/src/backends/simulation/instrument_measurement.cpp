// A simulated instrument's measurements: a command's optional parameters,
// readings through a range with autoranging and overload, sample counts,
// and CONFigure?'s reply.
#include <algorithm>
#include <cmath>

#include "backends/simulation/builtin_commands.hpp"
#include "backends/simulation/instrument_values.hpp"
#include "backends/simulation/scpi_suffixes.hpp"
#include "backends/simulation/simulated_instrument.hpp"

namespace benchrig::sim {

std::optional<ScpiError> SimulatedInstrument::store_parameters(const Command& command,
                                                               const Unit& unit) {
    if (unit.parameters.size() > command.parameters.size())
        return scpi_error::parameter_not_allowed;
    // Kept from one command to the next, so that a measurement allocates
    // nothing for its parameters.
    std::vector<Value>& staged = staged_;
    staged.clear();
    for (std::size_t i = 0; i < command.parameters.size(); ++i) {
        // One left out is set to its default, as MEASure and CONFigure do.
        Value value = default_value(command.parameters[i]);
        if (i < unit.parameters.size()) {
            if (auto error = parsed_value(command.parameters[i], unit.parameters[i], value))
                return error;
        }
        staged.push_back(value);
    }
    for (std::size_t i = 0; i < staged.size(); ++i) store(command.parameters[i], staged[i]);
    return std::nullopt;
}

std::string SimulatedInstrument::readings(const Command& command, Exchange& exchange) {
    // The check keeps a sample count within 1 and most_samples.
    const std::size_t count =
        command.samples == none ? 1 : static_cast<std::size_t>(values_[command.samples].number);
    std::string reply;
    bool overloaded = false;
    for (std::size_t i = 0; i < count; ++i) {
        double reading = command.action == CommandAction::query_signal
                             ? exchange.terminals.signal(command.reading)
                             : exchange.terminals.input(command.reading);
        if (command.range != none) reading = through_range(command.range, reading, overloaded);
        // Noise a bench states may be wide enough to leave a double; SCPI
        // writes infinities as 9.9E37.
        if (!std::isfinite(reading)) reading = reading < 0.0 ? -overload : overload;
        if (i > 0) reply += ',';
        reply += reading_text(reading);
    }
    // An overload is the questionable condition of the quantity the range
    // measures, until a reading within the range.
    if (command.range != none) {
        if (const auto bit = questionable_bit(model_.properties[command.range].unit))
            status_.questionable().set_condition(1 << *bit, overloaded);
    }
    return reply;
}

double SimulatedInstrument::through_range(std::size_t property, double reading, bool& overloaded) {
    const std::vector<double>& ranges = model_.properties[property].ranges;
    Value& range = values_[property];
    const double magnitude = std::fabs(reading);
    if (range.automatic) range.number = range_holding(ranges, magnitude).value_or(ranges.back());
    if (magnitude <= range.number) return reading;
    overloaded = true;
    return reading < 0.0 ? -overload : overload;
}

std::string SimulatedInstrument::configuration(const Command& command) const {
    // SCPI answers CONFigure? with a string a CONFigure command could be
    // made of: the function and the parameters it was given.
    const std::size_t choice = values_[command.property].choice;
    std::string text = rules_[command.property].choice_texts[choice];
    const auto setter = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) {
        return c.action == CommandAction::set_fixed && c.property == command.property &&
               c.fixed_choice == choice;
    });
    if (setter != commands_.end()) {
        for (std::size_t i = 0; i < setter->parameters.size(); ++i)
            text += (i == 0 ? " " : ",") + formatted(setter->parameters[i]);
    }
    return "\"" + text + "\"";
}

std::vector<bool> SimulatedInstrument::reading_units(std::string_view transfer) const {
    std::vector<bool> readings;
    for (std::string_view message : split_messages(transfer, model_.input_terminator))
        message_readings(message, readings);
    return readings;
}

void SimulatedInstrument::message_readings(std::string_view message,
                                           std::vector<bool>& readings) const {
    HeaderPath path;
    for (std::string_view text : split_units(message)) {
        ParsedUnit parsed = parse_unit(text);
        if (parsed.error) continue;
        path.resolve(parsed.unit.header);
        if (!parsed.unit.header.query) continue;
        // The header reaches what execute() would run: a built-in command
        // first, which is never a reading, then the first command it matches.
        const Header& header = parsed.unit.header;
        const bool builtin =
            std::any_of(builtin_commands().begin(), builtin_commands().end(),
                        [&](const Builtin& b) { return header_matches(b.pattern, header); });
        const auto command =
            std::find_if(commands_.begin(), commands_.end(),
                         [&](const Command& c) { return header_matches(c.pattern, header); });
        readings.push_back(!builtin && command != commands_.end() &&
                           command_action_info(command->action).target != CommandTarget::property);
    }
}

bool SimulatedInstrument::in_reading_form(std::string_view text) const {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view field = text.substr(start, comma - start);
        const auto value = parse_number(field);
        if (!value || reading_text(*value) != field) return false;
        if (comma == text.size()) return true;
        start = comma + 1;
    }
}

}  // namespace benchrig::sim
