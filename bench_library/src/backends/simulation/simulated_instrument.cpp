// A simulated instrument's life: built from its model, it takes bus
// transfers, runs each message unit through the built-in commands, its own
// commands and its dialogues, and queues the replies for the bus to read.
#include "backends/simulation/simulated_instrument.hpp"

#include <algorithm>
#include <utility>

#include "backends/simulation/builtin_commands.hpp"
#include "model/named_items.hpp"
#include "text/escaped_text.hpp"

namespace benchrig::sim {

namespace {

std::vector<QueuedError> power_on_errors(const InstrumentModel& model) {
    std::vector<QueuedError> errors;
    for (const ErrorEntry& entry : model.initial_errors) errors.push_back({entry.code, entry.text});
    return errors;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(InstrumentModel model)
    : SimulatedInstrument(checked(std::move(model), [](const InstrumentModel& m,
                                                       ModelFaults& f) { check(m, "", f); }),
                          Checked{}) {}

SimulatedInstrument::SimulatedInstrument(InstrumentModel model, Checked)
    : model_(std::move(model)),
      status_(model_.error_queue_capacity, power_on_errors(model_), model_.initial_event_status) {
    for (const CommandModel& model : model_.commands) {
        Command command;
        command.pattern = compile_pattern(model.header);
        command.action = model.action;
        switch (command_action_info(model.action).target) {
            case CommandTarget::property:
                command.property = *index_of(model_.properties, model.property);
                if (model.action == CommandAction::set_fixed)
                    command.fixed_choice = choice_index(command.property, model.fixed);
                break;
            case CommandTarget::signal:
                command.reading = *index_of(model_.signals, model.reading);
                break;
            case CommandTarget::input:
                command.reading = *index_of(model_.inputs, model.reading);
                break;
        }
        if (!model.also_sets_property.empty()) {
            command.also_property = *index_of(model_.properties, model.also_sets_property);
            command.also_choice = choice_index(command.also_property, model.also_sets_to);
        }
        for (const std::string& parameter : model.parameters)
            command.parameters.push_back(*index_of(model_.properties, parameter));
        if (!model.range.empty()) command.range = *index_of(model_.properties, model.range);
        if (!model.samples.empty()) command.samples = *index_of(model_.properties, model.samples);
        commands_.push_back(std::move(command));
    }
    for (const DialogueModel& model : model_.dialogues) {
        const std::string_view command = model.command;
        const std::size_t blank = std::min(command.find(' '), command.find('\t'));
        Dialogue dialogue;
        dialogue.pattern = compile_pattern(command.substr(0, blank));
        if (blank != std::string_view::npos) {
            const auto parameters = *parse_parameters(command.substr(blank));
            dialogue.parameters.assign(parameters.begin(), parameters.end());
        }
        dialogue.reply = model.reply;
        dialogues_.push_back(std::move(dialogue));
    }
    compile_rules();
    reset();
}

std::optional<std::size_t> SimulatedInstrument::property_index(std::string_view name) const {
    return index_of(model_.properties, name);
}

std::optional<std::size_t> SimulatedInstrument::signal_index(std::string_view name) const {
    return index_of(model_.signals, name);
}

std::optional<std::size_t> SimulatedInstrument::input_index(std::string_view name) const {
    return index_of(model_.inputs, name);
}

void SimulatedInstrument::raise(ScpiError error, std::string_view context,
                                std::vector<std::string>& log) {
    status_.raise(error);
    log.push_back("error " + quoted_error(error) + " " + std::string(context));
}

void SimulatedInstrument::listen(std::string_view transfer, Terminals& terminals,
                                 std::vector<std::string>& log) {
    if (!output_queue_.empty()) {
        output_queue_.clear();
        front_sent_ = 0;
        raise(scpi_error::query_interrupted, "(an unread reply was discarded)", log);
    }
    for (std::string_view message : split_messages(transfer, model_.input_terminator)) {
        Exchange exchange{terminals, {}};
        HeaderPath path;
        for (std::string_view text : split_units(message)) {
            ParsedUnit parsed = parse_unit(text);
            if (!parsed.error) {
                path.resolve(parsed.unit.header);
                parsed.error = execute(parsed.unit, exchange);
            }
            if (parsed.error) raise(*parsed.error, "in \"" + escaped(text) + "\"", log);
        }
        if (exchange.replies.empty()) continue;
        std::string response = exchange.replies.front();
        for (std::size_t i = 1; i < exchange.replies.size(); ++i)
            response += ";" + exchange.replies[i];
        output_queue_.push_back(response + model_.output_terminator);
    }
}

void SimulatedInstrument::device_clear() {
    output_queue_.clear();
    front_sent_ = 0;
}

std::optional<SimulatedInstrument::Sent> SimulatedInstrument::talk(std::size_t max_bytes,
                                                                   std::vector<std::string>& log) {
    if (output_queue_.empty()) {
        raise(scpi_error::query_unterminated, "(read with no reply queued)", log);
        return std::nullopt;
    }
    // Every queued response ends in the output terminator. What was sent of
    // it is only counted, never erased from its front, so that each piece of
    // a long response costs what it takes, however long the response.
    std::string& front = output_queue_.front();
    const std::size_t left = front.size() - front_sent_;
    if (left - model_.output_terminator.size() <= max_bytes) {
        Sent sent{front_sent_ == 0 ? std::move(front) : front.substr(front_sent_), true};
        output_queue_.pop_front();
        front_sent_ = 0;
        return sent;
    }
    Sent sent{front.substr(front_sent_, max_bytes), false};
    front_sent_ += max_bytes;
    return sent;
}

std::optional<ScpiError> SimulatedInstrument::execute(const Unit& unit, Exchange& exchange) {
    for (const Builtin& builtin : builtin_commands()) {
        if (header_may_match(builtin.pattern, unit.header) &&
            header_matches(builtin.pattern, unit.header))
            return execute_builtin(builtin, unit, exchange);
    }
    for (const Command& command : commands_) {
        if (header_may_match(command.pattern, unit.header) &&
            header_matches(command.pattern, unit.header))
            return execute_command(command, unit, exchange);
    }
    const auto result = execute_dialogue(unit, exchange);
    if (result && result->code == scpi_error::undefined_header.code &&
        known_but_for_suffix(unit.header))
        return scpi_error::header_suffix_out_of_range;
    return result;
}

bool SimulatedInstrument::known_but_for_suffix(const Header& header) const {
    const bool numbered = std::any_of(
        header.nodes.begin(), header.nodes.end(),
        [](std::string_view word) { return split_suffix(word).form.size() < word.size(); });
    if (!numbered) return false;
    const auto known = [&](const HeaderPattern& pattern) {
        return header_matches(pattern, header, true);
    };
    return std::any_of(builtin_commands().begin(), builtin_commands().end(),
                       [&](const Builtin& b) { return known(b.pattern); }) ||
           std::any_of(commands_.begin(), commands_.end(),
                       [&](const Command& c) { return known(c.pattern); }) ||
           std::any_of(dialogues_.begin(), dialogues_.end(),
                       [&](const Dialogue& d) { return known(d.pattern); });
}

std::optional<ScpiError> SimulatedInstrument::execute_dialogue(const Unit& unit,
                                                               Exchange& exchange) const {
    bool header_known = false;
    bool some_take_parameters = false;
    for (const Dialogue& dialogue : dialogues_) {
        if (!header_matches(dialogue.pattern, unit.header)) continue;
        header_known = true;
        some_take_parameters = some_take_parameters || !dialogue.parameters.empty();
        const bool same =
            std::equal(unit.parameters.begin(), unit.parameters.end(), dialogue.parameters.begin(),
                       dialogue.parameters.end(), equals_ignoring_case);
        if (!same) continue;
        if (!dialogue.reply.empty()) exchange.replies.push_back(dialogue.reply);
        return std::nullopt;
    }
    if (!header_known) return scpi_error::undefined_header;
    if (unit.parameters.empty()) return scpi_error::missing_parameter;
    if (!some_take_parameters) return scpi_error::parameter_not_allowed;
    return scpi_error::illegal_parameter_value;
}

std::optional<ScpiError> SimulatedInstrument::execute_command(const Command& command,
                                                              const Unit& unit,
                                                              Exchange& exchange) {
    switch (command.action) {
        case CommandAction::set_property:
        case CommandAction::add_choices:
        case CommandAction::remove_choices: {
            const std::size_t property = selected(command.property);
            if (model_.properties[property].type == PropertyType::choice_list)
                return change_list(command, property, unit);
            if (unit.parameters.empty()) return scpi_error::missing_parameter;
            if (unit.parameters.size() > 1) return scpi_error::parameter_not_allowed;
            return set_from_parameter(property, unit.parameters.front());
        }
        case CommandAction::query_property:
            return query_property(selected(command.property), unit, exchange);
        case CommandAction::query_configuration:
            if (!unit.parameters.empty()) return scpi_error::parameter_not_allowed;
            exchange.replies.push_back(configuration(command));
            return std::nullopt;
        default:
            break;
    }
    if (auto error = store_parameters(command, unit)) return error;
    if (command.action == CommandAction::set_fixed) {
        values_[command.property].choice = command.fixed_choice;
        return std::nullopt;
    }
    if (command.also_property != none) values_[command.also_property].choice = command.also_choice;
    exchange.replies.push_back(readings(command, exchange));
    return std::nullopt;
}

}  // namespace benchrig::sim
