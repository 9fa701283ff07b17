// The checks of an instrument model: every fault of its settings, names,
// properties, signals, inputs, commands and dialogues at the path of its
// value, and the headers that one command could not tell apart.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "backends/simulation/builtin_commands.hpp"
#include "backends/simulation/instrument_values.hpp"
#include "backends/simulation/property_checks.hpp"
#include "backends/simulation/scpi_suffixes.hpp"
#include "backends/simulation/simulated_instrument.hpp"
#include "model/named_items.hpp"

namespace benchrig::sim {

namespace {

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

// Whether a property holds one value of its own, which a signal can drive
// and a parameter set: not a list of choices, nor one standing for others.
bool holds_value(const PropertyModel& property) {
    return property.type != PropertyType::choice_list && property.type != PropertyType::per_choice;
}

// The checks of one instrument model, each at the path of its value.
class InstrumentCheck {
  public:
    InstrumentCheck(const InstrumentModel& m, const std::string& path, ModelFaults& faults)
        : m_(m), path_(path), faults_(faults) {}

    void run() {
        settings();
        names();
        for (std::size_t i = 0; i < m_.properties.size(); ++i)
            check_property(m_, i, at("properties", i), faults_);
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
        check_number_format(m_, m_.number_format, at("number_format"), true, faults_);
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
            if (const PropertyModel* driven =
                    property_named(s.property, at("signals", i, "property"));
                driven != nullptr && !holds_value(*driven)) {
                add(at("signals", i, "property"),
                    "a signal drives a number, integer, boolean or choice property");
            }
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
                        property_named(c.property, at("commands", i, "property"))) {
                    if (c.action == CommandAction::set_fixed)
                        choice_of(*target, c.fixed, at("commands", i, "value"));
                    const bool list_action = c.action == CommandAction::add_choices ||
                                             c.action == CommandAction::remove_choices;
                    if (list_action && target->type != PropertyType::choice_list) {
                        add(at("commands", i, "property"),
                            "an " + std::string(action.name) +
                                " command works on a choice_list property");
                    }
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
        for (std::size_t p = 0; p < c.parameters.size(); ++p) {
            const std::string parameter_at = indexed(at("commands", i, "parameters"), p);
            if (const PropertyModel* parameter = property_named(c.parameters[p], parameter_at);
                parameter != nullptr && !holds_value(*parameter))
                add(parameter_at, "a parameter sets a number, integer, boolean or choice property");
        }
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
                         samples->maximum <= static_cast<double>(most_samples(m_)))) {
                add(samples_at, "a sample count runs within 1 and " +
                                    std::to_string(most_samples(m_)) +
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

// Every header has to reach one command: the first one found would
// silently hide the other. Dialogues of one header differ by their
// parameters. One function, since both passes compare the shapes made once
// at its top.
void report_clashes(const InstrumentCheck& check, ModelFaults& faults) {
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
    const std::vector<PatternShape> common_shapes = shapes_of(
        builtin_commands(), [](const Builtin& b) -> const HeaderPattern& { return b.pattern; });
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
    report_clashes(check, faults);
}

}  // namespace benchrig::sim
