// Typed access to the mappings of a parsed YAML document, for the bench file
// reader: each value is converted or reported with its line and key path,
// and a mapping reports every key it was not asked for.
#ifndef BENCHRIG_BENCH_FILE_YAML_FIELDS_HPP
#define BENCHRIG_BENCH_FILE_YAML_FIELDS_HPP

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_file/bench_file.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The faults of one file, and the line every value read from it was written
// on, so that a fault found later in the model, by its path, is reported at
// its line.
class Diagnostics {
  public:
    explicit Diagnostics(std::string file) : file_(std::move(file)) {}
    const std::string& file() const { return file_; }
    void add(int line, std::string key, std::string message);
    void add(const YAML::Node& at, std::string key, std::string message);
    // A fault in a file the bench file names, at its line there.
    void add_in(const NamedBy& by, std::string file, int line, std::string key,
                std::string message);
    bool empty() const { return list_.empty(); }
    std::vector<BenchDiagnostic> take() { return std::move(list_); }

    // Notes that the value at `path` was written on `line`, the first time
    // a path is noted.
    void note(const std::string& path, int line);
    // The line of the value noted last: as far as the reader got.
    int last_line() const { return last_line_; }
    // Notes that it was written in `file`, which the bench file names at `by`.
    void note_in(const std::string& path, const NamedBy& by, std::string file, int line);
    // The model's faults at or below `path` are not the file's: the reader
    // has reported why that part of the model is missing.
    void quiet(std::string path) { quiet_.push_back(std::move(path)); }
    // The line of the value at `path`, or of the nearest value above it that
    // was noted; 1 when there is none.
    int line_of_path(std::string_view path) const;
    // Adds each fault of the model at its line, except those at or below a
    // value the reader has reported already: a value the reader could not
    // take leaves the model with a default there, whose faults are not the
    // file's.
    void add_model_faults(const ModelFaults& faults);

  private:
    // Where a value was written: on a line of the bench file, or of a file
    // it names.
    struct Place {
        int line = 1;
        std::string file{};                 // empty: the bench file
        std::optional<NamedBy> named_by{};  // with `file`
    };

    Place place_of_path(std::string_view path) const;

    std::string file_;
    std::vector<BenchDiagnostic> list_;
    std::map<std::string, Place, std::less<>> places_;
    std::vector<std::string> quiet_;
    int last_line_ = 1;
};

// The 1-based line a node starts on.
int line_of(const YAML::Node& node);

// Scalar conversions; each gives the reason when the node does not hold one.
std::optional<std::string> to_value(const YAML::Node& node, std::string& out);
std::optional<std::string> to_value(const YAML::Node& node, int& out);
std::optional<std::string> to_value(const YAML::Node& node, unsigned int& out);
std::optional<std::string> to_value(const YAML::Node& node, std::size_t& out);
std::optional<std::string> to_value(const YAML::Node& node, long long& out);
std::optional<std::string> to_value(const YAML::Node& node, double& out);
std::optional<std::string> to_value(const YAML::Node& node, bool& out);

// The most items a list of a bench file holds, whatever it lists: the
// model's checks compare some lists' items with others', so this bounds
// that work.
inline constexpr std::size_t max_list_items = 4096;

class Mapping {
  public:
    // `node` must be a mapping with no key but `keys`; anything else is
    // reported, and the mapping then reads as empty (when it is no mapping).
    // A key that begins with `unread_prefix`, when one is given, is taken
    // and left unread.
    Mapping(Diagnostics& diagnostics, const YAML::Node& node, std::string path,
            std::initializer_list<std::string_view> keys, std::string_view unread_prefix = {})
        : Mapping(diagnostics, node, std::move(path),
                  std::vector<std::string>(keys.begin(), keys.end()), unread_prefix) {}
    Mapping(Diagnostics& diagnostics, const YAML::Node& node, std::string path,
            const std::vector<std::string>& keys, std::string_view unread_prefix = {});

    bool valid() const { return valid_; }
    int line() const { return line_of(node_); }
    const std::string& path() const { return path_; }
    std::string path(std::string_view key) const;
    bool has(std::string_view key) const;
    // The value at `key`, or an undefined node when absent.
    YAML::Node node(std::string_view key) const;
    int line(std::string_view key) const;

    // Reports `message` at the value of `key` (at the mapping when absent).
    void error(std::string_view key, std::string message) const;
    // Reports a missing required key and gives false.
    bool require(std::string_view key) const;

    // Reads `key` into `out` when present; gives false when present but
    // wrong (reported) or, with `required`, absent (reported).
    template <typename T>
    bool read(std::string_view key, T& out, bool required = false) const {
        if (!has(key)) return required ? require(key) : true;
        if (auto why = to_value(node(key), out)) {
            error(key, *why);
            return false;
        }
        return true;
    }

    // `names` is a range of pairs of a name and its value.
    template <typename Enum, typename Names>
    bool read_enum(std::string_view key, Enum& out, const Names& names,
                   bool required = false) const {
        if (!has(key)) return required ? require(key) : true;
        std::string word;
        if (!to_value(node(key), word)) {
            for (const auto& [name, value] : names) {
                if (name == word) {
                    out = value;
                    return true;
                }
            }
        }
        std::string allowed;
        for (const auto& [name, value] : names) {
            if (!allowed.empty()) allowed += ", ";
            allowed += name;
        }
        error(key, "expected one of " + allowed);
        return false;
    }

    // Calls `item` for each element of the sequence at `key`, with the
    // element and its path; an absent key is an empty sequence. A sequence
    // of more than max_list_items is reported, and none of it read.
    void each(std::string_view key,
              const std::function<void(const YAML::Node&, const std::string&)>& item,
              bool required = false) const;

    // Reads the sequence at `key` into `out`, one value per element, as
    // each() walks it; an element that is no such value is reported at its
    // own line and left out.
    template <typename T>
    void read_list(std::string_view key, std::vector<T>& out, bool required = false) const {
        each(
            key,
            [&](const YAML::Node& item, const std::string& item_path) {
                T value{};
                if (auto why = to_value(item, value))
                    diagnostics_->add(item, item_path, std::move(*why));
                else
                    out.push_back(std::move(value));
            },
            required);
    }

  private:
    Diagnostics* diagnostics_;
    YAML::Node node_;
    std::string path_;
    bool valid_ = false;
};

}  // namespace benchrig

#endif
