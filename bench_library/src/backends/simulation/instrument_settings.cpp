// A simulated instrument's properties: their values at power-on and after
// *RST, what a parameter sets them to, the settings coupled to each other,
// and how a query replies them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "backends/simulation/instrument_values.hpp"
#include "backends/simulation/number_text.hpp"
#include "backends/simulation/scpi_suffixes.hpp"
#include "backends/simulation/simulated_instrument.hpp"
#include "model/named_items.hpp"

namespace benchrig::sim {

// The index of `choice` among the choices of a property the check found it in.
std::size_t SimulatedInstrument::choice_index(std::size_t property, std::string_view choice) const {
    const PropertyModel& model = model_.properties.at(property);
    const auto found = std::find(model.choices.begin(), model.choices.end(), choice);
    return static_cast<std::size_t>(found - model.choices.begin());
}

void SimulatedInstrument::compile_rules() {
    const auto index = [&](const std::string& name) {
        return name.empty() ? none : *index_of(model_.properties, name);
    };
    rules_.assign(model_.properties.size(), {});
    for (std::size_t p = 0; p < model_.properties.size(); ++p) {
        const PropertyModel& property = model_.properties[p];
        PropertyRules& rules = rules_[p];
        compile_choices(p);
        rules.resolution = index(format_of(p).resolution);
        rules.autorange = index(property.autorange);
        if (rules.autorange != none) rules_[rules.autorange].autorange_of = p;
        rules.concurrent = index(property.concurrent);
        rules.selected_by = index(property.selected_by);
        for (const std::string& name : property.selects) rules.selects.push_back(index(name));
    }
    reading_resolution_ = index(model_.number_format.resolution);
}

SimulatedInstrument::Value SimulatedInstrument::default_value(std::size_t p) const {
    const PropertyModel& property = model_.properties[p];
    Value value;
    value.number = property.default_number;
    if (property.type == PropertyType::choice)
        value.choice = choice_index(p, property.default_choice);
    for (const std::string& choice : property.default_choices)
        value.members |= std::uint64_t{1} << choice_index(p, choice);
    if (!property.ranges.empty()) {
        // The check keeps the default within the top range. A range coupled
        // to its RANGe:AUTO boolean autoranges as that boolean's default says.
        value.number = *range_holding(property.ranges, property.default_number);
        const std::size_t autorange = rules_[p].autorange;
        value.automatic = autorange == none || model_.properties[autorange].default_number != 0.0;
    }
    return value;
}

void SimulatedInstrument::reset() {
    values_.clear();
    for (std::size_t p = 0; p < model_.properties.size(); ++p) values_.push_back(default_value(p));
}

std::size_t SimulatedInstrument::selected(std::size_t property) const {
    const PropertyRules& rules = rules_[property];
    if (rules.selected_by == none) return property;
    return rules.selects[values_[rules.selected_by].choice];
}

void SimulatedInstrument::store(std::size_t property, const Value& value) {
    values_[property] = value;
    // RANGe:AUTO is coupled to the range: each says what the other is.
    const PropertyRules& rules = rules_[property];
    if (rules.autorange != none) values_[rules.autorange].number = value.automatic ? 1.0 : 0.0;
    if (rules.autorange_of != none) values_[rules.autorange_of].automatic = value.number != 0.0;
}

// Kept whole: the numeric keywords, the suffix and the limits are one rule
// of IEEE 488.2's decimal numeric data, read in that order.
std::optional<ScpiError> SimulatedInstrument::parsed_number(std::size_t property,
                                                            std::string_view parameter,
                                                            Value& value) const {
    const PropertyModel& model = model_.properties[property];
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
    // The instrument keeps what its resolution holds, and reads that back.
    if (model.step > 0.0) number = whole(*number / model.step) * model.step;
    // Out of limits is refused, never clamped: the setting stays as it was.
    if (!(model.minimum <= *number && *number <= model.maximum))
        return scpi_error::data_out_of_range;
    value.number = *number;
    return std::nullopt;
}

std::optional<ScpiError> SimulatedInstrument::parsed_value(std::size_t property,
                                                           std::string_view parameter,
                                                           Value& value) const {
    const PropertyModel& model = model_.properties[property];
    switch (model.type) {
        case PropertyType::number:
        case PropertyType::integer:
            return parsed_number(property, parameter, value);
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
        case PropertyType::choice:
            return parsed_choice(property, parameter, value.choice);
        case PropertyType::choice_list:
        case PropertyType::per_choice:
            break;  // set through change_list and selected(), never as one value
    }
    return scpi_error::illegal_parameter_value;
}

std::optional<ScpiError> SimulatedInstrument::set_from_parameter(std::size_t property,
                                                                 std::string_view parameter) {
    Value value = values_[property];
    if (auto error = parsed_value(property, parameter, value)) return error;
    store(property, value);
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

std::string SimulatedInstrument::number_reply(double number, const NumberFormat& format,
                                              std::size_t range) const {
    // The built-in bench's form, the one most replies take, goes the short way.
    if (range == none && format == NumberFormat{}) return format_number(number);
    std::optional<double> resolution;
    if (range != none) {
        const PropertyModel& model = model_.properties[range];
        const auto at = std::find(model.ranges.begin(), model.ranges.end(), values_[range].number);
        resolution = model.resolutions[static_cast<std::size_t>(at - model.ranges.begin())];
    }
    return number_text(number, format, resolution);
}

const NumberFormat& SimulatedInstrument::format_of(std::size_t property) const {
    const std::optional<NumberFormat>& own = model_.properties[property].format;
    return own ? *own : model_.number_format;
}

std::string SimulatedInstrument::reading_text(double reading) const {
    return number_reply(reading, model_.number_format, reading_resolution_);
}

std::string SimulatedInstrument::formatted(std::size_t property, double number) const {
    const PropertyModel& model = model_.properties[property];
    switch (model.type) {
        case PropertyType::number:
            return number_reply(number, format_of(property), rules_[property].resolution);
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
        case PropertyType::choice_list:
        case PropertyType::per_choice:
            break;
    }
    return {};
}

std::string SimulatedInstrument::formatted(std::size_t property) const {
    switch (model_.properties[property].type) {
        case PropertyType::choice:
        case PropertyType::choice_list:
            return choices_reply(property);
        case PropertyType::per_choice:
            return formatted(selected(property));
        default:
            return formatted(property, values_[property].number);
    }
}

}  // namespace benchrig::sim
