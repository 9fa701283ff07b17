// A simulated instrument's choices: a choice property's mnemonics as
// character or string data, choices of several levels with optional nodes,
// the lists of choices a choice_list holds, and their replies.
#include <algorithm>

#include "backends/simulation/simulated_instrument.hpp"

namespace benchrig::sim {

namespace {

// IEEE 488.2's string program data: the text between matching single or
// double quotes, a quote inside doubled; nullopt for anything else.
std::optional<std::string> string_data(std::string_view parameter) {
    if (parameter.size() < 2 || (parameter.front() != '"' && parameter.front() != '\'') ||
        parameter.back() != parameter.front())
        return std::nullopt;
    const char quote = parameter.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < parameter.size(); ++i) {
        if (parameter[i] == quote) {
            if (parameter[i + 1] != quote || i + 2 >= parameter.size()) return std::nullopt;
            ++i;
        }
        text += parameter[i];
    }
    return text;
}

// The reply's short form of a choice: its nodes' short forms, with a numeric
// suffix other than 1, and its optional nodes only when asked for.
std::string choice_text(const HeaderPattern& choice, bool optional_nodes) {
    std::string text;
    for (const PatternNode& node : choice.nodes) {
        if (node.optional && !optional_nodes) continue;
        if (!text.empty()) text += ':';
        text += node.short_form;
        if (node.number != 1) text += std::to_string(node.number);
    }
    return text;
}

}  // namespace

void SimulatedInstrument::compile_choices(std::size_t property) {
    const PropertyModel& model = model_.properties[property];
    PropertyRules& rules = rules_[property];
    for (const std::string& choice : model.choices) {
        rules.choices.push_back(compile_pattern(choice));
        rules.choice_texts.push_back(choice_text(rules.choices.back(), model.reply_optional_nodes));
    }
}

std::optional<ScpiError> SimulatedInstrument::parsed_choice(std::size_t property,
                                                            std::string_view parameter,
                                                            std::size_t& choice) const {
    const PropertyModel& model = model_.properties[property];
    const std::optional<std::string> quoted = string_data(parameter);
    if (quoted.has_value() != (model.data == ChoiceData::string)) return scpi_error::data_type;
    const std::string_view text = quoted ? std::string_view(*quoted) : parameter;
    // A choice of several levels is matched as a header is, node by node.
    const std::optional<Header> words = choice_words(text);
    if (words) {
        const std::vector<HeaderPattern>& choices = rules_[property].choices;
        for (std::size_t c = 0; c < choices.size(); ++c) {
            if (header_matches(choices[c], *words)) {
                choice = c;
                return std::nullopt;
            }
        }
    }
    return scpi_error::illegal_parameter_value;
}

std::optional<ScpiError> SimulatedInstrument::change_list(const Command& command,
                                                          std::size_t property, const Unit& unit) {
    if (unit.parameters.empty()) return scpi_error::missing_parameter;
    std::uint64_t given = 0;
    std::size_t last = 0;
    for (const std::string_view parameter : unit.parameters) {
        if (auto error = parsed_choice(property, parameter, last)) return error;
        given |= std::uint64_t{1} << last;
    }
    std::uint64_t& members = values_[property].members;
    if (command.action == CommandAction::remove_choices) {
        members &= ~given;
        return std::nullopt;
    }
    // Without its concurrent switch on, the list holds the one choice given
    // last, whatever it held.
    const std::size_t concurrent = rules_[property].concurrent;
    if (concurrent != none && values_[concurrent].number == 0.0) {
        members = std::uint64_t{1} << last;
    } else {
        members = command.action == CommandAction::add_choices ? members | given : given;
    }
    return std::nullopt;
}

std::string SimulatedInstrument::choices_reply(std::size_t property) const {
    const PropertyModel& model = model_.properties[property];
    const PropertyRules& rules = rules_[property];
    const Value& value = values_[property];
    // IEEE 488.2's string response data: in double quotes; the mnemonics
    // hold no quote to double.
    if (model.type == PropertyType::choice) {
        const std::string& text = rules.choice_texts[value.choice];
        return model.data == ChoiceData::string ? "\"" + text + "\"" : text;
    }
    std::string reply;
    for (std::size_t c = 0; c < rules.choice_texts.size(); ++c) {
        if (((value.members >> c) & 1) == 0) continue;
        if (!reply.empty()) reply += ',';
        reply += "\"" + rules.choice_texts[c] + "\"";
    }
    // An empty list is one empty string.
    return reply.empty() ? "\"\"" : reply;
}

}  // namespace benchrig::sim
