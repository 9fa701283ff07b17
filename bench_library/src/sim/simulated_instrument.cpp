#include "sim/simulated_instrument.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "text/escaped_text.hpp"
#include "bench/lasting.hpp"

namespace benchrig::sim {

enum class SimulatedInstrument::Builtin : int {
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
};

namespace {

template <typename Item>
std::optional<std::size_t> index_of(const std::vector<Item>& items, std::string_view name) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const Item& item) { return item.name == name; });
    if (found == items.end()) return std::nullopt;
    return static_cast<std::size_t>(found - items.begin());
}

template <typename Item>
std::size_t require(const std::vector<Item>& items, std::string_view name, std::string_view what) {
    const auto index = index_of(items, name);
    if (!index)
        throw std::invalid_argument("instrument model has no " + std::string(what) + " '" +
                                    std::string(name) + "'");
    return *index;
}

// <code>,"<text>", with each quote of the text doubled as SCPI strings write it.
std::string quoted_error(int code, std::string_view text) {
    std::string quoted = std::to_string(code) + ",\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string quoted_error(ScpiError error) { return quoted_error(error.code, error.text); }

std::string quoted_error(const QueuedError& error) { return quoted_error(error.code, error.text); }

// A power-on error as the model writes it, <code>,"<text>": an integer code
// other than 0 (which means no error) and a quoted SCPI string, in which a
// quote of the text is written twice.
QueuedError power_on_error(std::string_view entry) {
    const auto refuse = [&]() -> QueuedError {
        throw std::invalid_argument("power-on error '" + std::string(entry) +
                                    "' is not <code>,\"<text>\"");
    };
    const std::size_t comma = entry.find(',');
    if (comma == std::string_view::npos) return refuse();
    const std::string_view code_text = entry.substr(0, comma);
    const std::string_view quoted = entry.substr(comma + 1);
    int code = 0;
    const auto [end, failed] =
        std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    if (code_text.empty() || failed != std::errc() || end != code_text.data() + code_text.size() ||
        code == 0) {
        return refuse();
    }
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return refuse();
    const std::string_view inside = quoted.substr(1, quoted.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == '"' && (i + 1 == inside.size() || inside[++i] != '"')) return refuse();
        text += inside[i];
    }
    return {code, std::move(text)};
}

std::vector<QueuedError> power_on_errors(const InstrumentModel& model) {
    if (model.error_queue_capacity < 1)
        throw std::invalid_argument("an error queue holds at least one entry");
    if (model.initial_errors.size() >= model.error_queue_capacity) {
        throw std::invalid_argument("power-on errors leave the error queue no room");
    }
    std::vector<QueuedError> errors;
    for (const std::string& entry : model.initial_errors) errors.push_back(power_on_error(entry));
    return errors;
}

int power_on_event_status(const InstrumentModel& model) {
    if (model.initial_event_status < 0 || model.initial_event_status > 0xff)
        throw std::invalid_argument("power-on event status outside 0 to 255");
    return model.initial_event_status;
}

// An 8-bit register mask for *ESE and *SRE: a whole number 0 to 255.
std::optional<ScpiError> parse_mask(std::string_view parameter, int& mask) {
    const auto value = parse_number(parameter);
    if (!value) return scpi_error::data_type;
    if (*value < 0.0 || *value > 255.0) return scpi_error::data_out_of_range;
    if (*value != static_cast<double>(static_cast<int>(*value))) {
        return scpi_error::illegal_parameter_value;
    }
    mask = static_cast<int>(*value);
    return std::nullopt;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(InstrumentModel model)
    : model_(std::move(model)),
      status_(model_.error_queue_capacity, power_on_errors(model_), power_on_event_status(model_)) {
    check_message_settings();
    for (std::size_t p = 0; p < model_.properties.size(); ++p) {
        const PropertyModel& property = model_.properties[p];
        if (property.type == PropertyType::choice) {
            for (const std::string& choice : property.choices) compile_mnemonic(choice);
            choice_index(p, property.default_choice);
        }
        if (property.type == PropertyType::number &&
            !(property.minimum <= property.default_number &&
              property.default_number <= property.maximum)) {
            throw std::invalid_argument("default of '" + property.name + "' is outside its limits");
        }
    }
    for (const SignalModel& signal : model_.signals) {
        if (signal.kind == SignalKind::gated_property) {
            require(model_.properties, signal.property, "property");
            if (!signal.gate.empty()) require(model_.properties, signal.gate, "property");
        } else {
            const std::size_t source = require(model_.signals, signal.source, "signal");
            if (model_.signals[source].kind != SignalKind::gated_property) {
                throw std::invalid_argument("load current of '" + signal.name +
                                            "' must sense a driven signal");
            }
        }
    }
    for (const CommandModel& model : model_.commands) {
        Command command;
        command.pattern = compile_pattern(model.header);
        command.action = model.action;
        switch (model.action) {
            case CommandAction::set_property:
            case CommandAction::query_property:
                command.property = require(model_.properties, model.property, "property");
                break;
            case CommandAction::set_fixed:
                command.property = require(model_.properties, model.property, "property");
                command.fixed_choice = choice_index(command.property, model.fixed);
                break;
            case CommandAction::query_signal:
                command.reading = require(model_.signals, model.reading, "signal");
                break;
            case CommandAction::query_input:
                command.reading = require(model_.inputs, model.reading, "input");
                break;
        }
        if (!model.also_sets_property.empty()) {
            command.also_property =
                require(model_.properties, model.also_sets_property, "property");
            command.also_choice = choice_index(command.also_property, model.also_sets_to);
        }
        const bool takes_query = model.action == CommandAction::query_property ||
                                 model.action == CommandAction::query_signal ||
                                 model.action == CommandAction::query_input;
        if (command.pattern.query != takes_query) {
            throw std::invalid_argument("header '" + model.header +
                                        "' and its action disagree about '?'");
        }
        commands_.push_back(std::move(command));
    }
    compile_dialogues();
    check_for_clashes();
    reset();
}

void SimulatedInstrument::check_message_settings() const {
    if (model_.input_terminator.empty() || model_.output_terminator.empty())
        throw std::invalid_argument("a message terminator is empty");
    if (model_.response_delay_ms < 0) throw std::invalid_argument("a negative response delay");
}

void SimulatedInstrument::compile_dialogues() {
    for (const DialogueModel& model : model_.dialogues) {
        const std::string_view command = model.command;
        const std::size_t blank = std::min(command.find(' '), command.find('\t'));
        Dialogue dialogue;
        dialogue.pattern = compile_pattern(command.substr(0, blank));
        if (blank != std::string_view::npos) {
            const auto parameters = parse_parameters(command.substr(blank));
            if (!parameters) {
                throw std::invalid_argument("dialogue '" + model.command +
                                            "' has an empty parameter");
            }
            dialogue.parameters.assign(parameters->begin(), parameters->end());
        }
        if (dialogue.pattern.query && model.reply.empty())
            throw std::invalid_argument("query dialogue '" + model.command + "' has no reply");
        dialogue.reply = model.reply;
        dialogues_.push_back(std::move(dialogue));
    }
}

void SimulatedInstrument::check_for_clashes() const {
    // Every header has to reach one command: the first one found would
    // silently hide the other.
    std::vector<std::pair<const HeaderPattern*, std::string_view>> headers;
    for (std::size_t b = 0; b < builtins().size(); ++b)
        headers.emplace_back(&builtins()[b].first, "a common command");
    for (std::size_t c = 0; c < commands_.size(); ++c)
        headers.emplace_back(&commands_[c].pattern, model_.commands[c].header);
    const std::size_t first_dialogue = headers.size();
    for (std::size_t d = 0; d < dialogues_.size(); ++d)
        headers.emplace_back(&dialogues_[d].pattern, model_.dialogues[d].command);

    const auto same_parameters = [](const Dialogue& a, const Dialogue& b) {
        return std::equal(a.parameters.begin(), a.parameters.end(), b.parameters.begin(),
                          b.parameters.end(), equals_ignoring_case);
    };
    for (std::size_t i = builtins().size(); i < headers.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!patterns_overlap(*headers[i].first, *headers[j].first)) continue;
            // Dialogues of one header differ by their parameters.
            if (j >= first_dialogue &&
                !same_parameters(dialogues_[i - first_dialogue], dialogues_[j - first_dialogue])) {
                continue;
            }
            throw std::invalid_argument("'" + std::string(headers[i].second) + "' clashes with " +
                                        (j < builtins().size()
                                             ? std::string(headers[j].second)
                                             : "'" + std::string(headers[j].second) + "'"));
        }
    }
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

std::size_t SimulatedInstrument::choice_index(std::size_t property, std::string_view choice) const {
    const PropertyModel& model = model_.properties.at(property);
    if (model.type != PropertyType::choice) {
        throw std::invalid_argument("'" + model.name + "' is not a choice property");
    }
    const auto found = std::find(model.choices.begin(), model.choices.end(), choice);
    if (found == model.choices.end()) {
        throw std::invalid_argument("'" + model.name + "' has no choice '" + std::string(choice) +
                                    "'");
    }
    return static_cast<std::size_t>(found - model.choices.begin());
}

void SimulatedInstrument::reset() {
    values_.clear();
    for (std::size_t p = 0; p < model_.properties.size(); ++p) {
        const PropertyModel& property = model_.properties[p];
        Value value;
        value.number = property.default_number;
        if (property.type == PropertyType::choice)
            value.choice = choice_index(p, property.default_choice);
        values_.push_back(value);
    }
}

void SimulatedInstrument::raise(ScpiError error, std::string_view context,
                                std::vector<std::string>& log) {
    status_.raise(error);
    log.push_back("error " + quoted_error(error) + " " + std::string(context));
}

void SimulatedInstrument::listen(std::string_view transfer, const Terminals& terminals,
                                 std::vector<std::string>& log) {
    if (!output_queue_.empty()) {
        output_queue_.clear();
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

std::optional<SimulatedInstrument::Sent> SimulatedInstrument::talk(std::size_t max_bytes,
                                                                   std::vector<std::string>& log) {
    if (output_queue_.empty()) {
        raise(scpi_error::query_unterminated, "(read with no reply queued)", log);
        return std::nullopt;
    }
    // Every queued response ends in the output terminator.
    std::string& front = output_queue_.front();
    if (front.size() - model_.output_terminator.size() <= max_bytes) {
        Sent sent{std::move(front), true};
        output_queue_.pop_front();
        return sent;
    }
    Sent sent{front.substr(0, max_bytes), false};
    front.erase(0, max_bytes);
    return sent;
}

const std::vector<std::pair<HeaderPattern, SimulatedInstrument::Builtin>>&
SimulatedInstrument::builtins() {
    static const Lasting<std::vector<std::pair<HeaderPattern, Builtin>>> compiled([] {
        const std::pair<const char*, Builtin> table[] = {
            {"*IDN?", Builtin::identify},
            {"*RST", Builtin::reset},
            {"*CLS", Builtin::clear_status},
            {"*OPC", Builtin::operation_complete},
            {"*OPC?", Builtin::operation_complete_query},
            {"*ESR?", Builtin::event_status_query},
            {"*ESE", Builtin::event_enable},
            {"*ESE?", Builtin::event_enable_query},
            {"*SRE", Builtin::service_enable},
            {"*SRE?", Builtin::service_enable_query},
            {"*STB?", Builtin::status_byte_query},
            {"*TST?", Builtin::self_test_query},
            {"*WAI", Builtin::wait},
            {"SYSTem:ERRor[:NEXT]?", Builtin::error_next_query},
            {"SYSTem:ERRor:COUNt?", Builtin::error_count_query},
            {"SYSTem:VERSion?", Builtin::version_query},
        };
        std::vector<std::pair<HeaderPattern, Builtin>> compiled;
        for (const auto& [pattern, builtin] : table)
            compiled.emplace_back(compile_pattern(pattern), builtin);
        return compiled;
    }());
    return compiled.get();
}

std::optional<ScpiError> SimulatedInstrument::execute(const Unit& unit, Exchange& exchange) {
    for (const auto& [pattern, builtin] : builtins()) {
        if (header_matches(pattern, unit.header)) return execute_builtin(builtin, unit, exchange);
    }
    for (const Command& command : commands_) {
        if (header_matches(command.pattern, unit.header))
            return execute_command(command, unit, exchange);
    }
    return execute_dialogue(unit, exchange);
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

std::optional<ScpiError> SimulatedInstrument::execute_builtin(Builtin builtin, const Unit& unit,
                                                              Exchange& exchange) {
    const bool takes_parameter =
        builtin == Builtin::event_enable || builtin == Builtin::service_enable;
    if (takes_parameter && unit.parameters.empty()) return scpi_error::missing_parameter;
    if (unit.parameters.size() > (takes_parameter ? 1u : 0u))
        return scpi_error::parameter_not_allowed;

    int mask = 0;
    switch (builtin) {
        case Builtin::identify:
            exchange.replies.push_back(model_.identity);
            break;
        case Builtin::reset:
            reset();
            break;
        case Builtin::clear_status:
            status_.clear();
            break;
        case Builtin::operation_complete:
            // Every command finishes before the next one starts, so the operation
            // is complete as soon as it is asked about.
            status_.set_event(esr_bit::operation_complete);
            break;
        case Builtin::operation_complete_query:
            exchange.replies.push_back("1");
            break;
        case Builtin::event_status_query:
            exchange.replies.push_back(std::to_string(status_.take_event_status()));
            break;
        case Builtin::event_enable:
            if (auto error = parse_mask(unit.parameters.front(), mask)) return error;
            status_.set_event_enable(mask);
            break;
        case Builtin::event_enable_query:
            exchange.replies.push_back(std::to_string(status_.event_enable()));
            break;
        case Builtin::service_enable:
            if (auto error = parse_mask(unit.parameters.front(), mask)) return error;
            status_.set_service_enable(mask);
            break;
        case Builtin::service_enable_query:
            exchange.replies.push_back(std::to_string(status_.service_enable()));
            break;
        case Builtin::status_byte_query: {
            // Replies of earlier units of this message count as queued output.
            const bool available = !output_queue_.empty() || !exchange.replies.empty();
            exchange.replies.push_back(std::to_string(status_.status_byte(available)));
            break;
        }
        case Builtin::self_test_query:
            exchange.replies.push_back("0");
            break;
        case Builtin::wait:
            break;
        case Builtin::error_next_query:
            exchange.replies.push_back(quoted_error(status_.next_error()));
            break;
        case Builtin::error_count_query:
            exchange.replies.push_back(std::to_string(status_.error_count()));
            break;
        case Builtin::version_query:
            exchange.replies.push_back("1999.0");
            break;
    }
    return std::nullopt;
}

std::optional<ScpiError> SimulatedInstrument::execute_command(const Command& command,
                                                              const Unit& unit,
                                                              Exchange& exchange) {
    switch (command.action) {
        case CommandAction::set_property:
            if (unit.parameters.empty()) return scpi_error::missing_parameter;
            if (unit.parameters.size() > 1) return scpi_error::parameter_not_allowed;
            return set_from_parameter(command.property, unit.parameters.front());
        case CommandAction::query_property:
            return query_property(command.property, unit, exchange);
        default:
            break;
    }
    if (!unit.parameters.empty()) return scpi_error::parameter_not_allowed;
    if (command.action == CommandAction::set_fixed) {
        values_[command.property].choice = command.fixed_choice;
        return std::nullopt;
    }
    if (command.also_property != none) values_[command.also_property].choice = command.also_choice;
    const double reading = command.action == CommandAction::query_signal
                               ? exchange.terminals.signal(command.reading)
                               : exchange.terminals.input(command.reading);
    exchange.replies.push_back(format_number(reading));
    return std::nullopt;
}

std::optional<ScpiError> SimulatedInstrument::set_from_parameter(std::size_t property,
                                                                 std::string_view parameter) {
    const PropertyModel& model = model_.properties[property];
    Value& value = values_[property];
    switch (model.type) {
        case PropertyType::number: {
            std::optional<double> number;
            switch (numeric_keyword(parameter)) {
                case NumericKeyword::minimum:
                    number = model.minimum;
                    break;
                case NumericKeyword::maximum:
                    number = model.maximum;
                    break;
                case NumericKeyword::default_value:
                    number = model.default_number;
                    break;
                case NumericKeyword::none:
                    number = parse_number(parameter);
                    break;
            }
            if (!number) return scpi_error::data_type;
            // Out of limits is refused, never clamped: the setting stays as it was.
            if (!(model.minimum <= *number && *number <= model.maximum))
                return scpi_error::data_out_of_range;
            value.number = *number;
            return std::nullopt;
        }
        case PropertyType::boolean: {
            const auto state = parse_boolean(parameter);
            if (state) {
                value.number = *state ? 1.0 : 0.0;
                return std::nullopt;
            }
            // A number that is not 0 or 1 is a value out of range; a word that is
            // not ON or OFF is the wrong kind of parameter.
            return parse_number(parameter) ? scpi_error::illegal_parameter_value
                                           : scpi_error::data_type;
        }
        case PropertyType::choice: {
            for (std::size_t c = 0; c < model.choices.size(); ++c) {
                if (mnemonic_matches(compile_mnemonic(model.choices[c]), parameter)) {
                    value.choice = c;
                    return std::nullopt;
                }
            }
            return scpi_error::illegal_parameter_value;
        }
    }
    return std::nullopt;
}

std::optional<ScpiError> SimulatedInstrument::query_property(std::size_t property, const Unit& unit,
                                                             Exchange& exchange) const {
    const PropertyModel& model = model_.properties[property];
    if (unit.parameters.empty()) {
        exchange.replies.push_back(formatted(property));
        return std::nullopt;
    }
    if (unit.parameters.size() > 1 || model.type != PropertyType::number) {
        return scpi_error::parameter_not_allowed;
    }
    switch (numeric_keyword(unit.parameters.front())) {
        case NumericKeyword::minimum:
            exchange.replies.push_back(format_number(model.minimum));
            break;
        case NumericKeyword::maximum:
            exchange.replies.push_back(format_number(model.maximum));
            break;
        case NumericKeyword::default_value:
            exchange.replies.push_back(format_number(model.default_number));
            break;
        case NumericKeyword::none:
            return scpi_error::illegal_parameter_value;
    }
    return std::nullopt;
}

std::string SimulatedInstrument::formatted(std::size_t property) const {
    const PropertyModel& model = model_.properties[property];
    const Value& value = values_[property];
    switch (model.type) {
        case PropertyType::number:
            return format_number(value.number);
        case PropertyType::boolean:
            return value.number != 0.0 ? "1" : "0";
        case PropertyType::choice:
            return compile_mnemonic(model.choices[value.choice]).short_form;
    }
    return {};
}

}  // namespace benchrig::sim
