#include "sim/simulated_instrument.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <utility>

#include "text/escaped_text.hpp"
#include "bench/lasting.hpp"
#include "model/named_items.hpp"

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

std::vector<QueuedError> power_on_errors(const InstrumentModel& model) {
    std::vector<QueuedError> errors;
    for (const ErrorEntry& entry : model.initial_errors) errors.push_back({entry.code, entry.text});
    return errors;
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

// Compiles `pattern`, or reports why it cannot at `path`.
std::optional<HeaderPattern> compiled(std::string_view pattern, const std::string& path,
                                      ModelFaults& faults) {
    try {
        return compile_pattern(pattern);
    } catch (const std::invalid_argument& e) {
        faults.add(path, e.what());
        return std::nullopt;
    }
}

// The checks of one instrument model, each at the path of its value.
class InstrumentCheck {
  public:
    InstrumentCheck(const InstrumentModel& m, const std::string& path, ModelFaults& faults)
        : m_(m), path_(path), faults_(faults) {}

    void run() {
        settings();
        names();
        for (std::size_t i = 0; i < m_.properties.size(); ++i) property(i);
        for (std::size_t i = 0; i < m_.signals.size(); ++i) signal(i);
        for (std::size_t i = 0; i < m_.inputs.size(); ++i) {
            if (m_.inputs[i].load_ohms < 0.0)
                add(at("inputs", i, "load_ohms"), "a load cannot be negative");
        }
        for (std::size_t i = 0; i < m_.commands.size(); ++i) command(i);
        for (std::size_t i = 0; i < m_.dialogues.size(); ++i) dialogue(i);
    }

    // Headers of the model, compiled, with their paths: for the clash check.
    std::vector<std::pair<HeaderPattern, std::string>> command_headers;
    struct DialogueHeader {
        HeaderPattern pattern;
        std::vector<std::string_view> parameters;
        std::string path;
    };
    std::vector<DialogueHeader> dialogue_headers;

  private:
    std::string at(std::string_view list, std::size_t i, std::string_view key = {}) const {
        const std::string item = indexed(member(path_, list), i);
        return key.empty() ? item : member(item, key);
    }
    std::string at(std::string_view key) const { return member(path_, key); }
    void add(std::string path, std::string message, std::string also = {}) {
        faults_.add(std::move(path), std::move(message), std::move(also));
    }

    void settings() {
        if (m_.input_terminator.empty())
            add(at("input_terminator"), "a message terminator is not empty");
        if (m_.output_terminator.empty())
            add(at("output_terminator"), "a message terminator is not empty");
        if (m_.response_delay_ms < 0) add(at("response_delay_ms"), "a delay cannot be negative");
        if (m_.error_queue_capacity < 1) {
            add(at("error_queue_capacity"), "the error queue holds at least one entry");
        } else if (m_.initial_errors.size() >= m_.error_queue_capacity) {
            add(at("power_on_errors"), "the power-on errors leave the error queue (" +
                                           std::to_string(m_.error_queue_capacity) +
                                           " entries) no room");
        }
        for (std::size_t i = 0; i < m_.initial_errors.size(); ++i) {
            if (m_.initial_errors[i].code == 0) add(at("power_on_errors", i, "code"), "0 is no error");
        }
        if (m_.initial_event_status < 0 || m_.initial_event_status > 0xff)
            add(at("power_on_event_status"), "an event status byte is 0 to 255");
    }

    // Properties, signals and inputs share one set of names.
    void names() {
        std::map<std::string, std::string> seen;
        const auto name = [&](const std::string& text, const std::string& path) {
            if (const auto [first, fresh] = seen.emplace(text, path); !fresh)
                add(path, "duplicate name " + text, first->second);
        };
        for (std::size_t i = 0; i < m_.properties.size(); ++i)
            name(m_.properties[i].name, at("properties", i, "name"));
        for (std::size_t i = 0; i < m_.signals.size(); ++i)
            name(m_.signals[i].name, at("signals", i, "name"));
        for (std::size_t i = 0; i < m_.inputs.size(); ++i)
            name(m_.inputs[i].name, at("inputs", i, "name"));
    }

    void property(std::size_t i) {
        const PropertyModel& p = m_.properties[i];
        switch (p.type) {
            case PropertyType::number:
                if (p.minimum > p.maximum) {
                    add(at("properties", i, "maximum"), "the maximum is below the minimum");
                } else if (p.default_number < p.minimum || p.default_number > p.maximum) {
                    add(at("properties", i, "default"),
                        "the default is outside the minimum and maximum");
                }
                break;
            case PropertyType::boolean:
                break;
            case PropertyType::choice: {
                const std::string choices = at("properties", i, "choices");
                if (p.choices.empty()) {
                    add(choices, "a choice property needs at least one choice");
                    break;
                }
                for (std::size_t c = 0; c < p.choices.size(); ++c) {
                    try {
                        compile_mnemonic(p.choices[c]);
                    } catch (const std::invalid_argument& e) {
                        add(indexed(choices, c), e.what());
                    }
                }
                if (std::find(p.choices.begin(), p.choices.end(), p.default_choice) ==
                    p.choices.end())
                    add(at("properties", i, "default"), "the default is none of the choices");
                break;
            }
        }
    }

    // The property of the instrument named at `path`, or null (reported).
    const PropertyModel* property_named(const std::string& name, const std::string& path) {
        const auto index = index_of(m_.properties, name);
        if (!index) {
            add(path, "the instrument has no property " + name);
            return nullptr;
        }
        return &m_.properties[*index];
    }

    void choice_of(const PropertyModel& property, const std::string& choice,
                   const std::string& path) {
        if (property.type != PropertyType::choice) {
            add(path, "property " + property.name + " is no choice property");
        } else if (std::find(property.choices.begin(), property.choices.end(), choice) ==
                   property.choices.end()) {
            add(path, "property " + property.name + " has no choice " + choice);
        }
    }

    void signal(std::size_t i) {
        const SignalModel& s = m_.signals[i];
        if (s.kind == SignalKind::gated_property) {
            property_named(s.property, at("signals", i, "property"));
            if (s.gate.empty()) return;
            const PropertyModel* gate = property_named(s.gate, at("signals", i, "gate"));
            if (gate != nullptr && gate->type != PropertyType::boolean)
                add(at("signals", i, "gate"), "the gate must be a boolean property");
            return;
        }
        // A load current is that of a driven signal of the same instrument,
        // written before it.
        const auto source = index_of(m_.signals, s.source);
        if (!source || *source >= i) {
            add(at("signals", i, "source"), "the instrument has no signal before this one " + s.source);
        } else if (m_.signals[*source].kind != SignalKind::gated_property) {
            add(at("signals", i, "source"), "a load current senses a gated_property signal");
        }
    }

    void command(std::size_t i) {
        const CommandModel& c = m_.commands[i];
        const CommandActionInfo& action = command_action_info(c.action);
        const std::string header_at = at("commands", i, "header");
        if (const auto pattern = compiled(c.header, header_at, faults_)) {
            if (pattern->query != action.query) {
                add(header_at, "a " + std::string(action.name) + " command's header " +
                                   (action.query ? "ends in '?'" : "has no '?'"));
            }
            command_headers.emplace_back(*pattern, header_at);
        }
        switch (action.target) {
            case CommandTarget::property:
                if (const PropertyModel* target =
                        property_named(c.property, at("commands", i, "property"));
                    target != nullptr && c.action == CommandAction::set_fixed) {
                    choice_of(*target, c.fixed, at("commands", i, "value"));
                }
                break;
            case CommandTarget::signal:
                if (!index_of(m_.signals, c.reading))
                    add(at("commands", i, "reading"), "the instrument has no signal " + c.reading);
                break;
            case CommandTarget::input:
                if (!index_of(m_.inputs, c.reading))
                    add(at("commands", i, "reading"), "the instrument has no input " + c.reading);
                break;
        }
        if (c.also_sets_property.empty()) return;
        const std::string also = at("commands", i, "also_sets");
        if (const PropertyModel* other =
                property_named(c.also_sets_property, member(also, "property"))) {
            choice_of(*other, c.also_sets_to, member(also, "to"));
        }
    }

    void dialogue(std::size_t i) {
        const DialogueModel& d = m_.dialogues[i];
        const std::string command_at = at("dialogues", i, "command");
        const std::string_view command = d.command;
        const std::size_t blank = std::min(command.find(' '), command.find('\t'));
        const auto pattern = compiled(command.substr(0, blank), command_at, faults_);
        std::vector<std::string_view> parameters;
        if (blank != std::string_view::npos) {
            const auto parsed = parse_parameters(command.substr(blank));
            if (!parsed) {
                add(command_at, "the dialogue has an empty parameter");
                return;
            }
            parameters = *parsed;
        }
        if (!pattern) return;
        if (pattern->query && d.reply.empty())
            add(at("dialogues", i, "reply"), "a query dialogue has a reply");
        dialogue_headers.push_back({*pattern, std::move(parameters), command_at});
    }

    const InstrumentModel& m_;
    const std::string& path_;
    ModelFaults& faults_;
};

}  // namespace

void SimulatedInstrument::check(const InstrumentModel& model, const std::string& path,
                                ModelFaults& faults) {
    InstrumentCheck check(model, path, faults);
    check.run();
    // Every header has to reach one command: the first one found would
    // silently hide the other. Dialogues of one header differ by their
    // parameters.
    const auto clash = [&](const std::string& at, std::string with) {
        faults.add(at, "the header clashes with " + std::move(with));
    };
    const auto& commands = check.command_headers;
    const auto& dialogues = check.dialogue_headers;
    const auto common = [&](const HeaderPattern& pattern) {
        return std::any_of(builtins().begin(), builtins().end(),
                           [&](const auto& b) { return patterns_overlap(pattern, b.first); });
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (common(commands[i].first)) {
            clash(commands[i].second, "a common command");
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (patterns_overlap(commands[i].first, commands[j].first)) {
                clash(commands[i].second, "the one at " + commands[j].second);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < dialogues.size(); ++i) {
        const InstrumentCheck::DialogueHeader& d = dialogues[i];
        if (common(d.pattern)) {
            clash(d.path, "a common command");
            continue;
        }
        const auto command = std::find_if(commands.begin(), commands.end(), [&](const auto& c) {
            return patterns_overlap(d.pattern, c.first);
        });
        if (command != commands.end()) {
            clash(d.path, "the command at " + command->second);
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const InstrumentCheck::DialogueHeader& other = dialogues[j];
            if (patterns_overlap(d.pattern, other.pattern) &&
                std::equal(d.parameters.begin(), d.parameters.end(), other.parameters.begin(),
                           other.parameters.end(), equals_ignoring_case)) {
                clash(d.path, "the dialogue at " + other.path);
                break;
            }
        }
    }
}

SimulatedInstrument::SimulatedInstrument(InstrumentModel model)
    : model_(checked(std::move(model), [](const InstrumentModel& m, ModelFaults& f) { check(m, "", f); })),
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

// The index of `choice` among the choices of a property the check found it in.
std::size_t SimulatedInstrument::choice_index(std::size_t property, std::string_view choice) const {
    const PropertyModel& model = model_.properties.at(property);
    const auto found = std::find(model.choices.begin(), model.choices.end(), choice);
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
