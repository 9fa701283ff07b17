#include "backends/simulation/simulated_instrument.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/scpi_suffixes.hpp"
#include "model/named_items.hpp"
#include "os/lasting.hpp"
#include "text/escaped_text.hpp"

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
    // The STATus subsystem: eight for OPERation, then the same eight for
    // QUEStionable, in this order (execute_builtin reads them by position).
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

// Decimal data where a whole number is wanted is rounded, as IEEE 488.2
// asks; halves go away from zero.
double whole(double value) { return std::round(value); }

// A register mask for *ESE and *SRE (0 to 255) or a STATus register (0 to
// 65535, bit 15 unused): decimal data rounded to a whole number.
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

constexpr int status_byte_largest = 0xff;
constexpr int status_register_largest = 0xffff;

// What an overloaded reading replies: SCPI's +/- infinity.
constexpr double overload = 9.9e37;

// The longest reading format_number writes, "-1.000000E+100", and so the
// most readings with their commas that one read of a reply holds.
constexpr std::size_t longest_reading = 14;
constexpr std::size_t most_samples = BENCHRIG_GPIB_REPLY_CAPACITY / (longest_reading + 1);
static_assert(most_samples * longest_reading + (most_samples - 1) <=
              BENCHRIG_GPIB_REPLY_CAPACITY - 1);

// The range of `ranges` (ascending) that holds `magnitude`, or none.
std::optional<double> range_holding(const std::vector<double>& ranges, double magnitude) {
    const auto fits = std::find_if(ranges.begin(), ranges.end(),
                                   [&](double range) { return magnitude <= range; });
    if (fits == ranges.end()) return std::nullopt;
    return *fits;
}

bool takes_suffix(PropertyType type) {
    return type == PropertyType::number || type == PropertyType::integer;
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
            noise(m_.inputs[i].noise, at("inputs", i, "noise"));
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
        } else if (m_.error_queue_capacity > max_error_queue_capacity) {
            add(at("error_queue_capacity"), "the error queue holds at most " +
                                                std::to_string(max_error_queue_capacity) +
                                                " entries");
        } else if (m_.initial_errors.size() >= m_.error_queue_capacity) {
            add(at("power_on_errors"), "the power-on errors leave the error queue (" +
                                           std::to_string(m_.error_queue_capacity) +
                                           " entries) no room");
        }
        for (std::size_t i = 0; i < m_.initial_errors.size(); ++i) {
            if (m_.initial_errors[i].code == 0)
                add(at("power_on_errors", i, "code"), "0 is no error");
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
        if (takes_suffix(p.type) && !p.unit.empty() && !is_suffix_unit(p.unit)) {
            add(at("properties", i, "unit"),
                "a unit is an SCPI suffix unit: a letter, then letters, digits, '/' or '.', "
                "12 characters at most (V, A, OHM, HZ)");
        }
        switch (p.type) {
            case PropertyType::number:
                if (!p.ranges.empty()) {
                    ranges(i);
                    break;
                }
                limits(i);
                break;
            case PropertyType::integer:
                for (const auto& [value, key] :
                     {std::pair{p.minimum, "minimum"}, std::pair{p.maximum, "maximum"},
                      std::pair{p.default_number, "default"}}) {
                    if (value != whole(value))
                        add(at("properties", i, key),
                            "an integer property's values are whole numbers");
                }
                limits(i);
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

    void limits(std::size_t i) {
        const PropertyModel& p = m_.properties[i];
        if (p.minimum > p.maximum) {
            add(at("properties", i, "maximum"), "the maximum is below the minimum");
        } else if (p.default_number < p.minimum || p.default_number > p.maximum) {
            add(at("properties", i, "default"), "the default is outside the minimum and maximum");
        }
    }

    void ranges(std::size_t i) {
        const PropertyModel& p = m_.properties[i];
        const std::string list = at("properties", i, "ranges");
        for (std::size_t r = 0; r < p.ranges.size(); ++r) {
            if (!(p.ranges[r] > 0.0)) {
                add(indexed(list, r), "a range is above 0");
            } else if (r > 0 && !(p.ranges[r] > p.ranges[r - 1])) {
                add(indexed(list, r), "the ranges ascend, each above the one before");
            }
        }
        if (!(p.default_number >= 0.0 && p.default_number <= p.ranges.back()))
            add(at("properties", i, "default"), "the default is outside 0 and the top range");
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

    void noise(const std::optional<NoiseModel>& noise, const std::string& path) {
        if (!noise) return;
        if (noise->sigma.has_value() == noise->sigma_percent.has_value()) {
            add(path, "a noise states one of sigma and sigma_percent");
            return;
        }
        const bool percent = noise->sigma_percent.has_value();
        const double sigma = percent ? *noise->sigma_percent : *noise->sigma;
        if (!(sigma >= 0.0 && std::isfinite(sigma)))
            add(member(path, percent ? "sigma_percent" : "sigma"), "a sigma is 0 or more");
    }

    void signal(std::size_t i) {
        const SignalModel& s = m_.signals[i];
        noise(s.noise, at("signals", i, "noise"));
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
            add(at("signals", i, "source"),
                "the instrument has no signal before this one " + s.source);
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
        if (c.action == CommandAction::query_configuration) {
            if (const auto target = index_of(m_.properties, c.property);
                target && m_.properties[*target].type != PropertyType::choice) {
                add(at("commands", i, "property"),
                    "a query_configuration command replies a choice property");
            }
        }
        measurement(i);
        if (c.also_sets_property.empty()) return;
        const std::string also = at("commands", i, "also_sets");
        if (const PropertyModel* other =
                property_named(c.also_sets_property, member(also, "property"))) {
            choice_of(*other, c.also_sets_to, member(also, "to"));
        }
    }

    // The parameters a command stores, the range its readings go through
    // and the property that counts them.
    void measurement(std::size_t i) {
        const CommandModel& c = m_.commands[i];
        for (std::size_t p = 0; p < c.parameters.size(); ++p)
            property_named(c.parameters[p], indexed(at("commands", i, "parameters"), p));
        if (!c.range.empty()) {
            if (const PropertyModel* range = property_named(c.range, at("commands", i, "range"));
                range != nullptr && range->ranges.empty()) {
                add(at("commands", i, "range"), "property " + c.range + " has no ranges");
            }
        }
        if (!c.samples.empty()) {
            const std::string samples_at = at("commands", i, "samples");
            const PropertyModel* samples = property_named(c.samples, samples_at);
            if (samples == nullptr) return;
            if (samples->type != PropertyType::integer) {
                add(samples_at, "a sample count is an integer property");
            } else if (!(samples->minimum >= 1.0 &&
                         samples->maximum <= static_cast<double>(most_samples))) {
                add(samples_at, "a sample count runs within 1 and " + std::to_string(most_samples) +
                                    ", the readings one read of a reply holds");
            }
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
    // A real instrument's identity is only checked against its answer;
    // a simulated one answers *IDN? with it.
    if (model.identity.empty())
        faults.add(path, "a simulated instrument needs its identity, the *IDN? reply");
    InstrumentCheck check(model, path, faults);
    check.run();
    if (model.commands.size() + model.dialogues.size() > max_instrument_headers) {
        // Reported at the list that goes over, and no clash looked for.
        const bool commands_alone = model.commands.size() > max_instrument_headers;
        faults.add(member(path, commands_alone ? "commands" : "dialogues"),
                   "an instrument has at most " + std::to_string(max_instrument_headers) +
                       " commands and dialogues together, this one " +
                       std::to_string(model.commands.size() + model.dialogues.size()));
        return;
    }
    // Every header has to reach one command: the first one found would
    // silently hide the other. Dialogues of one header differ by their
    // parameters.
    const auto clash = [&](const std::string& at, std::string with) {
        faults.add(at, "the header clashes with " + std::move(with));
    };
    const auto& commands = check.command_headers;
    const auto& dialogues = check.dialogue_headers;
    // Every pair is compared, so each pattern is reduced to its shape once.
    PatternShapes shapes;
    const auto shapes_of = [&](const auto& list, auto pattern_of) {
        std::vector<PatternShape> made;
        made.reserve(list.size());
        for (const auto& item : list) made.push_back(shapes.shape(pattern_of(item)));
        return made;
    };
    const std::vector<PatternShape> common_shapes =
        shapes_of(builtins(), [](const auto& b) -> const HeaderPattern& { return b.first; });
    const std::vector<PatternShape> command_shapes =
        shapes_of(commands, [](const auto& c) -> const HeaderPattern& { return c.first; });
    const std::vector<PatternShape> dialogue_shapes =
        shapes_of(dialogues, [](const auto& d) -> const HeaderPattern& { return d.pattern; });
    const auto common = [&](const PatternShape& shape) {
        return std::any_of(common_shapes.begin(), common_shapes.end(),
                           [&](const PatternShape& b) { return shapes_overlap(shape, b); });
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (common(command_shapes[i])) {
            clash(commands[i].second, "a common command");
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (shapes_overlap(command_shapes[i], command_shapes[j])) {
                clash(commands[i].second, "the one at " + commands[j].second);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < dialogues.size(); ++i) {
        const InstrumentCheck::DialogueHeader& d = dialogues[i];
        if (common(dialogue_shapes[i])) {
            clash(d.path, "a common command");
            continue;
        }
        const auto command = std::find_if(
            command_shapes.begin(), command_shapes.end(),
            [&](const PatternShape& c) { return shapes_overlap(dialogue_shapes[i], c); });
        if (command != command_shapes.end()) {
            clash(d.path, "the command at " + commands[command - command_shapes.begin()].second);
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const InstrumentCheck::DialogueHeader& other = dialogues[j];
            if (shapes_overlap(dialogue_shapes[i], dialogue_shapes[j]) &&
                std::equal(d.parameters.begin(), d.parameters.end(), other.parameters.begin(),
                           other.parameters.end(), equals_ignoring_case)) {
                clash(d.path, "the dialogue at " + other.path);
                break;
            }
        }
    }
}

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

SimulatedInstrument::Value SimulatedInstrument::default_value(std::size_t p) const {
    const PropertyModel& property = model_.properties[p];
    Value value;
    value.number = property.default_number;
    if (property.type == PropertyType::choice)
        value.choice = choice_index(p, property.default_choice);
    if (!property.ranges.empty()) {
        // The check keeps the default within the top range.
        value.number = *range_holding(property.ranges, property.default_number);
        value.automatic = true;
    }
    return value;
}

void SimulatedInstrument::reset() {
    values_.clear();
    for (std::size_t p = 0; p < model_.properties.size(); ++p) values_.push_back(default_value(p));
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
            {"STATus:OPERation[:EVENt]?", Builtin::operation_event_query},
            {"STATus:OPERation:CONDition?", Builtin::operation_condition_query},
            {"STATus:OPERation:ENABle", Builtin::operation_enable},
            {"STATus:OPERation:ENABle?", Builtin::operation_enable_query},
            {"STATus:OPERation:PTRansition", Builtin::operation_positive_transition},
            {"STATus:OPERation:PTRansition?", Builtin::operation_positive_transition_query},
            {"STATus:OPERation:NTRansition", Builtin::operation_negative_transition},
            {"STATus:OPERation:NTRansition?", Builtin::operation_negative_transition_query},
            {"STATus:QUEStionable[:EVENt]?", Builtin::questionable_event_query},
            {"STATus:QUEStionable:CONDition?", Builtin::questionable_condition_query},
            {"STATus:QUEStionable:ENABle", Builtin::questionable_enable},
            {"STATus:QUEStionable:ENABle?", Builtin::questionable_enable_query},
            {"STATus:QUEStionable:PTRansition", Builtin::questionable_positive_transition},
            {"STATus:QUEStionable:PTRansition?", Builtin::questionable_positive_transition_query},
            {"STATus:QUEStionable:NTRansition", Builtin::questionable_negative_transition},
            {"STATus:QUEStionable:NTRansition?", Builtin::questionable_negative_transition_query},
            {"STATus:PRESet", Builtin::status_preset},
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

namespace {

// A STATus builtin: the register it works on and what it does there, from
// its place in the enum.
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
constexpr int status_operations = 8;

}  // namespace

std::optional<ScpiError> SimulatedInstrument::execute_builtin(Builtin builtin, const Unit& unit,
                                                              Exchange& exchange) {
    static_assert(static_cast<int>(Builtin::questionable_event_query) ==
                      static_cast<int>(Builtin::operation_event_query) + status_operations &&
                  static_cast<int>(Builtin::status_preset) ==
                      static_cast<int>(Builtin::operation_event_query) + 2 * status_operations);
    const int status_at =
        static_cast<int>(builtin) - static_cast<int>(Builtin::operation_event_query);
    const bool status = status_at >= 0 && builtin != Builtin::status_preset;
    const auto operation = static_cast<StatusOperation>(status ? status_at % status_operations : 0);
    const bool takes_parameter = builtin == Builtin::event_enable ||
                                 builtin == Builtin::service_enable ||
                                 (status && (operation == StatusOperation::enable ||
                                             operation == StatusOperation::positive_transition ||
                                             operation == StatusOperation::negative_transition));
    if (takes_parameter && unit.parameters.empty()) return scpi_error::missing_parameter;
    if (unit.parameters.size() > (takes_parameter ? 1u : 0u))
        return scpi_error::parameter_not_allowed;

    int mask = 0;
    if (status) {
        if (takes_parameter) {
            if (auto error = parse_mask(unit.parameters.front(), status_register_largest, mask))
                return error;
        }
        StatusRegister& reg =
            status_at < status_operations ? status_.operation() : status_.questionable();
        switch (operation) {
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
            if (auto error = parse_mask(unit.parameters.front(), status_byte_largest, mask))
                return error;
            status_.set_event_enable(mask);
            break;
        case Builtin::event_enable_query:
            exchange.replies.push_back(std::to_string(status_.event_enable()));
            break;
        case Builtin::service_enable:
            if (auto error = parse_mask(unit.parameters.front(), status_byte_largest, mask))
                return error;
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
        case Builtin::status_preset:
            status_.operation().preset();
            status_.questionable().preset();
            break;
        default:
            break;  // the STATus registers, above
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

std::optional<ScpiError> SimulatedInstrument::store_parameters(const Command& command,
                                                               const Unit& unit) {
    if (unit.parameters.size() > command.parameters.size())
        return scpi_error::parameter_not_allowed;
    std::vector<Value> staged;
    for (std::size_t i = 0; i < command.parameters.size(); ++i) {
        // One left out is set to its default, as MEASure and CONFigure do.
        Value value = default_value(command.parameters[i]);
        if (i < unit.parameters.size()) {
            if (auto error = parsed_value(command.parameters[i], unit.parameters[i], value))
                return error;
        }
        staged.push_back(value);
    }
    for (std::size_t i = 0; i < staged.size(); ++i) values_[command.parameters[i]] = staged[i];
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
        reply += format_number(reading);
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
    std::string text = formatted(command.property);
    const auto setter = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) {
        return c.action == CommandAction::set_fixed && c.property == command.property &&
               c.fixed_choice == choice;
    });
    if (setter != commands_.end()) {
        for (std::size_t i = 0; i < setter->parameters.size(); ++i) {
            text += i == 0 ? ' ' : ',';
            text += formatted(setter->parameters[i]);
        }
    }
    text.insert(text.begin(), '"');
    text += '"';
    return text;
}

std::optional<ScpiError> SimulatedInstrument::parsed_value(std::size_t property,
                                                           std::string_view parameter,
                                                           Value& value) const {
    const PropertyModel& model = model_.properties[property];
    switch (model.type) {
        case PropertyType::number:
        case PropertyType::integer: {
            const bool ranged = !model.ranges.empty();
            if (ranged && equals_ignoring_case(parameter, "AUTO")) {
                value.automatic = true;
                return std::nullopt;
            }
            switch (numeric_keyword(parameter)) {
                case NumericKeyword::minimum:
                    value.number = ranged ? model.ranges.front() : model.minimum;
                    value.automatic = false;
                    return std::nullopt;
                case NumericKeyword::maximum:
                    value.number = ranged ? model.ranges.back() : model.maximum;
                    value.automatic = false;
                    return std::nullopt;
                case NumericKeyword::default_value:
                    value = default_value(property);
                    return std::nullopt;
                case NumericKeyword::none:
                    break;
            }
            const auto numeric = parse_numeric(parameter);
            if (!numeric) return scpi_error::data_type;
            int shift = 0;
            if (!numeric->suffix.empty()) {
                if (model.unit.empty()) return scpi_error::suffix_not_allowed;
                if (numeric->suffix.size() > longest_suffix) return scpi_error::suffix_too_long;
                const auto exponent = suffix_exponent(numeric->suffix, model.unit);
                if (!exponent) return scpi_error::invalid_suffix;
                shift = *exponent;
            }
            auto number = numeric->value(shift);
            if (!number) return scpi_error::data_out_of_range;
            if (model.type == PropertyType::integer) number = whole(*number);
            if (ranged) {
                // The range that holds the value asked for; beyond the top
                // one the setting is refused.
                const auto range = range_holding(model.ranges, std::fabs(*number));
                if (!range) return scpi_error::data_out_of_range;
                value.number = *range;
                value.automatic = false;
                return std::nullopt;
            }
            // Out of limits is refused, never clamped: the setting stays as it was.
            if (!(model.minimum <= *number && *number <= model.maximum))
                return scpi_error::data_out_of_range;
            value.number = *number;
            return std::nullopt;
        }
        case PropertyType::boolean: {
            if (const auto state = parse_boolean(parameter)) {
                value.number = *state ? 1.0 : 0.0;
                return std::nullopt;
            }
            // SCPI takes a number for a boolean too: rounded, anything but 0 is ON.
            const auto numeric = parse_numeric(parameter);
            if (!numeric) return scpi_error::data_type;
            if (!numeric->suffix.empty()) return scpi_error::suffix_not_allowed;
            const auto number = numeric->value();
            if (!number) return scpi_error::data_out_of_range;
            value.number = whole(*number) != 0.0 ? 1.0 : 0.0;
            return std::nullopt;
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

std::optional<ScpiError> SimulatedInstrument::set_from_parameter(std::size_t property,
                                                                 std::string_view parameter) {
    Value value = values_[property];
    if (auto error = parsed_value(property, parameter, value)) return error;
    values_[property] = value;
    return std::nullopt;
}

std::optional<ScpiError> SimulatedInstrument::query_property(std::size_t property, const Unit& unit,
                                                             Exchange& exchange) const {
    const PropertyModel& model = model_.properties[property];
    if (unit.parameters.empty()) {
        exchange.replies.push_back(formatted(property));
        return std::nullopt;
    }
    if (unit.parameters.size() > 1 || !takes_suffix(model.type)) {
        return scpi_error::parameter_not_allowed;
    }
    const bool ranged = !model.ranges.empty();
    switch (numeric_keyword(unit.parameters.front())) {
        case NumericKeyword::minimum:
            exchange.replies.push_back(
                formatted(property, ranged ? model.ranges.front() : model.minimum));
            break;
        case NumericKeyword::maximum:
            exchange.replies.push_back(
                formatted(property, ranged ? model.ranges.back() : model.maximum));
            break;
        case NumericKeyword::default_value:
            exchange.replies.push_back(formatted(property, default_value(property).number));
            break;
        case NumericKeyword::none:
            return scpi_error::illegal_parameter_value;
    }
    return std::nullopt;
}

std::string SimulatedInstrument::formatted(std::size_t property, double number) const {
    const PropertyModel& model = model_.properties[property];
    switch (model.type) {
        case PropertyType::number:
            return format_number(number);
        case PropertyType::integer: {
            // Whole numbers reply as integers (NR1); a bench may give limits
            // of any size, so the text has room for the largest double.
            double rounded = whole(number);
            if (rounded == 0.0) rounded = 0.0;  // no "-0"
            char text[400];
            const int length = std::snprintf(text, sizeof text, "%.0f", rounded);
            return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
        }
        case PropertyType::boolean:
            return number != 0.0 ? "1" : "0";
        case PropertyType::choice:
            break;
    }
    return {};
}

std::string SimulatedInstrument::formatted(std::size_t property) const {
    const PropertyModel& model = model_.properties[property];
    const Value& value = values_[property];
    if (model.type == PropertyType::choice)
        return compile_mnemonic(model.choices[value.choice]).short_form;
    return formatted(property, value.number);
}

}  // namespace benchrig::sim
