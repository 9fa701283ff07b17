#include "bench_file/yaml_fields.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "bench_file/key_hints.hpp"

namespace benchrig {

void Diagnostics::add(int line, std::string key, std::string message) {
    list_.push_back(
        {.file = file_, .line = line, .key = std::move(key), .message = std::move(message)});
}

void Diagnostics::add(const YAML::Node& at, std::string key, std::string message) {
    add(line_of(at), std::move(key), std::move(message));
}

void Diagnostics::add_in(const NamedBy& by, std::string file, int line, std::string key,
                         std::string message) {
    list_.push_back({.file = std::move(file),
                     .line = line,
                     .key = std::move(key),
                     .message = std::move(message),
                     .named_by = by});
}

void Diagnostics::note(const std::string& path, int line) {
    places_.emplace(path, Place{line});
    last_line_ = line;
}

void Diagnostics::note_in(const std::string& path, const NamedBy& by, std::string file, int line) {
    places_.emplace(path, Place{line, std::move(file), by});
    last_line_ = line;
}

namespace {

// "a.b[2].c" gives "a.b[2]", which gives "a.b", then "a", then "".
std::string_view parent_path(std::string_view path) {
    const auto cut = path.find_last_of(".[");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

}  // namespace

Diagnostics::Place Diagnostics::place_of_path(std::string_view path) const {
    for (std::string_view at = path; !at.empty(); at = parent_path(at)) {
        if (const auto found = places_.find(at); found != places_.end()) return found->second;
    }
    return {};
}

int Diagnostics::line_of_path(std::string_view path) const { return place_of_path(path).line; }

void Diagnostics::add_model_faults(const ModelFaults& faults) {
    // Looked up by key, so that many faults against many diagnostics cost
    // no more than sorting them.
    std::set<std::string_view> reported;
    for (const BenchDiagnostic& diagnostic : list_) {
        // A fault of a file the bench file names is that file's, not a
        // report of the value above it.
        if (!diagnostic.named_by) reported.insert(diagnostic.key);
    }
    for (const std::string& quiet : quiet_) reported.insert(quiet);
    const auto reported_at_or_above = [&](std::string_view path) {
        for (std::string_view at = path; !at.empty(); at = parent_path(at)) {
            if (reported.contains(at)) return true;
        }
        return false;
    };
    std::vector<BenchDiagnostic> found;
    for (const ModelFault& fault : faults.list()) {
        if (reported_at_or_above(fault.path)) continue;
        const Place place = place_of_path(fault.path);
        std::string message = fault.message;
        if (!fault.also_at.empty()) {
            const Place also = place_of_path(fault.also_at);
            message += " (also at " +
                       (also.file == place.file ? "line "
                                                : (also.file.empty() ? file_ : also.file) + ":") +
                       std::to_string(also.line) + ")";
        }
        found.push_back({.file = place.file.empty() ? file_ : place.file,
                         .line = place.line,
                         .key = fault.path,
                         .message = std::move(message),
                         .named_by = place.named_by});
    }
    list_.insert(list_.end(), found.begin(), found.end());
}

int line_of(const YAML::Node& node) {
    if (!node.IsDefined()) return 1;
    const YAML::Mark mark = node.Mark();
    return mark.line < 0 ? 1 : mark.line + 1;
}

namespace {

std::optional<std::string_view> scalar_text(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    return std::string_view(node.Scalar());
}

// A whole number, decimal or with a 0x prefix, with an optional sign.
std::optional<long long> whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (magnitude > limit) return std::nullopt;
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

template <typename Integer>
std::optional<std::string> to_integer(const YAML::Node& node, Integer& out, std::string what) {
    const auto text = scalar_text(node);
    const auto value = text ? whole_number(*text) : std::nullopt;
    const bool fits =
        value &&
        (*value < 0 ? std::numeric_limits<Integer>::is_signed &&
                          *value >= static_cast<long long>(std::numeric_limits<Integer>::min())
                    : static_cast<unsigned long long>(*value) <=
                          static_cast<unsigned long long>(std::numeric_limits<Integer>::max()));
    if (!fits) return "expected " + what;
    out = static_cast<Integer>(*value);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> to_value(const YAML::Node& node, std::string& out) {
    const auto text = scalar_text(node);
    if (!text) return "expected text";
    out = std::string(*text);
    return std::nullopt;
}

std::optional<std::string> to_value(const YAML::Node& node, int& out) {
    return to_integer(node, out, "an integer");
}

std::optional<std::string> to_value(const YAML::Node& node, unsigned int& out) {
    return to_integer(node, out, "a whole number, decimal or 0x hex");
}

std::optional<std::string> to_value(const YAML::Node& node, std::size_t& out) {
    return to_integer(node, out, "a whole number");
}

std::optional<std::string> to_value(const YAML::Node& node, long long& out) {
    return to_integer(node, out, "a whole number, decimal or 0x hex");
}

std::optional<std::string> to_value(const YAML::Node& node, double& out) {
    const auto text = scalar_text(node);
    if (text && !text->empty()) {
        std::string_view digits = *text;
        if (digits.front() == '+') digits.remove_prefix(1);
        double value = 0.0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                  value, std::chars_format::general);
        if (error == std::errc() && end == digits.data() + digits.size() && std::isfinite(value)) {
            out = value;
            return std::nullopt;
        }
    }
    return "expected a number";
}

std::optional<std::string> to_value(const YAML::Node& node, bool& out) {
    static constexpr std::pair<std::string_view, bool> words[] = {
        {"true", true}, {"false", false}, {"on", true}, {"off", false},
        {"yes", true},  {"no", false},    {"1", true},  {"0", false},
    };
    if (const auto text = scalar_text(node)) {
        std::string lower(*text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [word, value] : words) {
            if (word == lower) {
                out = value;
                return std::nullopt;
            }
        }
    }
    return "expected true or false";
}

Mapping::Mapping(Diagnostics& diagnostics, const YAML::Node& node, std::string path,
                 const std::vector<std::string>& keys, std::string_view unread_prefix)
    : diagnostics_(&diagnostics), node_(node), path_(std::move(path)) {
    if (!node_.IsMap()) {
        diagnostics_->add(node_, path_, "expected a mapping of keys to values");
        // reset, not assignment: assigning a YAML::Node writes through to
        // the document node it refers to.
        node_.reset(YAML::Node(YAML::NodeType::Map));
        return;
    }
    valid_ = true;
    diagnostics_->note(path_, line_of(node_));
    std::set<std::string> seen;
    for (const auto& entry : node_) {
        std::string key;
        if (to_value(entry.first, key)) {
            diagnostics_->add(entry.first, path_, "a key must be plain text");
            valid_ = false;
            continue;
        }
        if (!unread_prefix.empty() && key.starts_with(unread_prefix)) continue;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            diagnostics_->add(entry.first, this->path(key), unknown_key_message(key, keys));
            valid_ = false;
        } else if (!seen.insert(key).second) {
            diagnostics_->add(entry.first, this->path(key), "key given twice");
            valid_ = false;
        } else {
            diagnostics_->note(this->path(key), line_of(entry.first));
        }
    }
}

std::string Mapping::path(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

bool Mapping::has(std::string_view key) const { return node(key).IsDefined(); }

YAML::Node Mapping::node(std::string_view key) const {
    // Looks keys up by their text, so that a key such as `1` or `on` is not
    // taken for a number or a truth value.
    for (const auto& entry : node_) {
        if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

int Mapping::line(std::string_view key) const {
    const YAML::Node value = node(key);
    return value.IsDefined() ? line_of(value) : line();
}

void Mapping::error(std::string_view key, std::string message) const {
    diagnostics_->add(line(key), path(key), std::move(message));
}

bool Mapping::require(std::string_view key) const {
    diagnostics_->add(line(), path(key), "required key is missing");
    return false;
}

void Mapping::each(std::string_view key,
                   const std::function<void(const YAML::Node&, const std::string&)>& item,
                   bool required) const {
    if (!has(key)) {
        if (required) require(key);
        return;
    }
    const YAML::Node list = node(key);
    if (list.IsNull()) return;  // `key:` with nothing after it: an empty list
    if (!list.IsSequence()) {
        error(key, "expected a list");
        return;
    }
    if (list.size() > max_list_items) {
        error(key, "a list holds at most " + std::to_string(max_list_items) + " items, this one " +
                       std::to_string(list.size()));
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = indexed(path(key), i);
        diagnostics_->note(at, line_of(list[i]));
        item(list[i], at);
    }
}

}  // namespace benchrig
