// The checks of one property of an instrument model, by its type.
#include "backends/simulation/property_checks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/instrument_values.hpp"
#include "backends/simulation/number_text.hpp"
#include "backends/simulation/scpi_parser.hpp"
#include "backends/simulation/scpi_suffixes.hpp"
#include "model/named_items.hpp"

namespace benchrig::sim {

namespace {

class PropertyCheck {
  public:
    PropertyCheck(const InstrumentModel& m, std::size_t index, const std::string& path,
                  ModelFaults& faults)
        : m_(m), p_(m.properties[index]), index_(index), path_(path), faults_(faults) {}

    void run() {
        if (takes_suffix(p_.type) && !p_.unit.empty() && !is_suffix_unit(p_.unit)) {
            add("unit",
                "a unit is an SCPI suffix unit: a letter, then letters, digits, '/' or '.', "
                "12 characters at most (V, A, OHM, HZ)");
        }
        switch (p_.type) {
            case PropertyType::number:
                number();
                break;
            case PropertyType::integer:
                for (const auto& [value, key] :
                     {std::pair{p_.minimum, "minimum"}, std::pair{p_.maximum, "maximum"},
                      std::pair{p_.default_number, "default"}}) {
                    if (value != whole(value))
                        add(key, "an integer property's values are whole numbers");
                }
                limits();
                break;
            case PropertyType::boolean:
                break;
            case PropertyType::choice:
                if (choices() && std::find(p_.choices.begin(), p_.choices.end(),
                                           p_.default_choice) == p_.choices.end())
                    add("default", "the default is none of the choices");
                break;
            case PropertyType::choice_list:
                choice_list();
                break;
            case PropertyType::per_choice:
                per_choice();
                break;
        }
    }

  private:
    std::string at(std::string_view key) const { return member(path_, key); }
    void add(std::string_view key, std::string message) {
        faults_.add(at(key), std::move(message));
    }

    // The property named at `key`, when it is there and of one of `types`;
    // otherwise reported, saying it is to be `what`.
    const PropertyModel* named(const std::string& name, std::string_view key,
                               std::initializer_list<PropertyType> types, std::string_view what) {
        const auto found = index_of(m_.properties, name);
        if (!found) {
            add(key, "the instrument has no property " + name);
            return nullptr;
        }
        const PropertyModel& property = m_.properties[*found];
        if (std::find(types.begin(), types.end(), property.type) == types.end()) {
            add(key, "property " + name + " is no " + std::string(what));
            return nullptr;
        }
        return &property;
    }

    void number() {
        if (p_.format) check_number_format(m_, *p_.format, at("format"), false, faults_);
        if (p_.ranges.empty()) {
            limits();
            if (!(p_.step >= 0.0 && std::isfinite(p_.step))) add("step", "a step is 0 or more");
            // The reader keeps these to ranged properties; a model made
            // otherwise is held to the same.
            if (!p_.resolutions.empty())
                add("resolutions", "only a property with ranges has resolutions");
            if (!p_.autorange.empty()) add("autorange", "only a property with ranges autoranges");
            return;
        }
        ranges();
        if (!p_.resolutions.empty() && p_.resolutions.size() != p_.ranges.size())
            add("resolutions",
                "a range has one resolution: " + std::to_string(p_.ranges.size()) + " of them");
        for (std::size_t r = 0; r < p_.resolutions.size(); ++r) {
            if (!(p_.resolutions[r] > 0.0))
                faults_.add(indexed(at("resolutions"), r), "a resolution is above 0");
        }
        if (p_.autorange.empty()) return;
        if (!named(p_.autorange, "autorange", {PropertyType::boolean}, "boolean property")) return;
        // One boolean says of one range whether it autoranges.
        for (std::size_t q = 0; q < index_; ++q) {
            if (m_.properties[q].autorange == p_.autorange)
                add("autorange", "property " + p_.autorange + " is the autorange of " +
                                     m_.properties[q].name + " already");
        }
    }

    void limits() {
        if (p_.minimum > p_.maximum) {
            add("maximum", "the maximum is below the minimum");
        } else if (p_.default_number < p_.minimum || p_.default_number > p_.maximum) {
            add("default", "the default is outside the minimum and maximum");
        }
    }

    void ranges() {
        const std::string list = at("ranges");
        for (std::size_t r = 0; r < p_.ranges.size(); ++r) {
            if (!(p_.ranges[r] > 0.0)) {
                faults_.add(indexed(list, r), "a range is above 0");
            } else if (r > 0 && !(p_.ranges[r] > p_.ranges[r - 1])) {
                faults_.add(indexed(list, r), "the ranges ascend, each above the one before");
            }
        }
        if (!(p_.default_number >= 0.0 && p_.default_number <= p_.ranges.back()))
            add("default", "the default is outside 0 and the top range");
    }

    // Each choice a header pattern's words, no two that one text could
    // name; whether there are any.
    bool choices() {
        const std::string list = at("choices");
        if (p_.choices.empty()) {
            add("choices", "a choice property needs at least one choice");
            return false;
        }
        // Reported in the order of the choices, each at its own index.
        std::vector<std::pair<HeaderPattern, std::size_t>> compiled;
        for (std::size_t c = 0; c < p_.choices.size(); ++c) {
            try {
                const HeaderPattern pattern = compile_pattern(p_.choices[c]);
                if (pattern.query || pattern.common)
                    throw std::invalid_argument("a choice is mnemonics, with no '*' or '?'");
                const auto same = std::find_if(
                    compiled.begin(), compiled.end(),
                    [&](const auto& other) { return patterns_overlap(pattern, other.first); });
                if (same != compiled.end()) {
                    faults_.add(indexed(list, c), "a text that names choice " +
                                                      p_.choices[same->second] +
                                                      " names this one too");
                }
                compiled.emplace_back(pattern, c);
            } catch (const std::invalid_argument& e) {
                faults_.add(indexed(list, c), e.what());
            }
        }
        return true;
    }

    void choice_list() {
        if (p_.data != ChoiceData::string)
            add("data", "a list of choices is replied as a list of strings: data: string");
        if (!choices()) return;
        if (p_.choices.size() > max_list_choices)
            add("choices", "a choice_list has at most " + std::to_string(max_list_choices) +
                               " choices, this one " + std::to_string(p_.choices.size()));
        for (std::size_t c = 0; c < p_.default_choices.size(); ++c) {
            if (std::find(p_.choices.begin(), p_.choices.end(), p_.default_choices[c]) ==
                p_.choices.end())
                faults_.add(indexed(at("default"), c), "the default is none of the choices");
        }
        if (!p_.concurrent.empty())
            named(p_.concurrent, "concurrent", {PropertyType::boolean}, "boolean property");
    }

    void per_choice() {
        const PropertyModel* by =
            named(p_.selected_by, "per_choice.choice", {PropertyType::choice}, "choice property");
        if (by == nullptr) return;
        if (by->choices.size() != p_.selects.size()) {
            add("per_choice.properties", "property " + by->name + " has " +
                                             std::to_string(by->choices.size()) +
                                             " choices, one property each");
        }
        for (std::size_t s = 0; s < p_.selects.size(); ++s) {
            const auto found = index_of(m_.properties, p_.selects[s]);
            const std::string path = indexed(at("per_choice.properties"), s);
            if (!found) {
                faults_.add(path, "the instrument has no property " + p_.selects[s]);
            } else if (m_.properties[*found].type == PropertyType::per_choice) {
                faults_.add(path, "property " + p_.selects[s] + " is a per_choice property too");
            }
        }
    }

    const InstrumentModel& m_;
    const PropertyModel& p_;
    std::size_t index_;
    const std::string& path_;
    ModelFaults& faults_;
};

}  // namespace

void check_property(const InstrumentModel& model, std::size_t index, const std::string& path,
                    ModelFaults& faults) {
    PropertyCheck(model, index, path, faults).run();
}

void check_number_format(const InstrumentModel& model, const NumberFormat& format,
                         const std::string& path, bool readings, ModelFaults& faults) {
    if (format.digits && (*format.digits < 0 || *format.digits > most_format_digits)) {
        faults.add(member(path, "digits"),
                   "a format has 0 to " + std::to_string(most_format_digits) + " digits");
    }
    if (format.exponent_digits < 1 || format.exponent_digits > most_exponent_digits) {
        faults.add(member(path, "exponent_digits"),
                   "an exponent has 1 to " + std::to_string(most_exponent_digits) + " digits");
    }
    if (readings && format.notation == Notation::fixed) {
        faults.add(member(path, "notation"),
                   "readings, which may be of any size, are written with an exponent: "
                   "scientific or engineering");
    }
    if (format.resolution.empty()) return;
    const auto range = index_of(model.properties, format.resolution);
    if (!range) {
        faults.add(member(path, "resolution"),
                   "the instrument has no property " + format.resolution);
    } else if (model.properties[*range].resolutions.empty() ||
               model.properties[*range].ranges.empty()) {
        faults.add(member(path, "resolution"),
                   "property " + format.resolution + " has no ranges with resolutions");
    }
}

std::size_t most_samples(const InstrumentModel& model) {
    return BENCHRIG_GPIB_REPLY_CAPACITY / (longest_number_text(model.number_format) + 1);
}

}  // namespace benchrig::sim
