#include "bench_file/merge_keys.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model_faults.hpp"

namespace benchrig {

namespace {

// The merge key: `<<` written plain, or tagged `!!merge`; a quoted "<<" is
// a text like any other.
bool is_merge_key(const YAML::Node& key) {
    return key.IsScalar() &&
           ((key.Tag() == "?" && key.Scalar() == "<<") || key.Tag() == "tag:yaml.org,2002:merge");
}

constexpr const char* not_mergeable =
    "a merge key (<<) takes a mapping, or a list of mappings, to merge";

// Where the walk is, as a chain of the keys and indexes above it: through
// aliases a walk may go far deeper than the file nests, so the path's text
// is made only for a diagnostic.
struct PathLink {
    const PathLink* parent = nullptr;
    std::string_view key{};              // a mapping's key
    std::optional<std::size_t> index{};  // or a list's item

    std::string text() const {
        if (parent == nullptr) return {};
        return index ? indexed(parent->text(), *index) : member(parent->text(), key);
    }
};

class MergeWalk {
  public:
    explicit MergeWalk(Diagnostics& diagnostics) : d_(diagnostics) {}

    void walk(const YAML::Node& node, const PathLink& at) {
        if (node.IsSequence()) {
            for (std::size_t i = 0; i < node.size(); ++i) walk(node[i], {&at, {}, i});
        } else if (node.IsMap()) {
            map(node, at);
        }
    }

  private:
    void map(YAML::Node node, const PathLink& at) {
        std::vector<YAML::Node> merge_keys;
        std::vector<YAML::Node> merged;  // the mappings to merge, in their order
        std::set<std::string> own;       // the keys written in the mapping itself
        for (const auto& entry : node) {
            const std::string_view key =
                entry.first.IsScalar() ? std::string_view(entry.first.Scalar()) : "?";
            if (!is_merge_key(entry.first)) {
                if (entry.first.IsScalar()) own.insert(entry.first.Scalar());
                walk(entry.second, {&at, key});
                continue;
            }
            const PathLink merge_at{&at, key};
            merge_keys.push_back(entry.first);
            if (merge_keys.size() > 1) {
                d_.add(entry.first, merge_at.text(), "key given twice");
                continue;
            }
            sources(entry.second, merge_at, merged);
        }
        if (merge_keys.empty()) return;
        // Collected first: a mapping changes no list it is being walked by.
        std::vector<std::pair<YAML::Node, YAML::Node>> added;
        for (const YAML::Node& source : merged) {
            for (const auto& entry : source) {
                if (entry.first.IsScalar() && !own.insert(entry.first.Scalar()).second) continue;
                added.emplace_back(entry.first, entry.second);
            }
        }
        for (const YAML::Node& key : merge_keys) node.remove(key);
        for (const auto& [key, value] : added) node.force_insert(key, value);
    }

    // The mappings `value` merges, each with its own merges applied first.
    void sources(const YAML::Node& value, const PathLink& at, std::vector<YAML::Node>& merged) {
        if (value.IsMap()) {
            map(value, at);
            merged.push_back(value);
            return;
        }
        if (!value.IsSequence()) {
            d_.add(value, at.text(), not_mergeable);
            return;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            const YAML::Node item = value[i];
            const PathLink item_at{&at, {}, i};
            if (!item.IsMap()) {
                d_.add(item, item_at.text(), not_mergeable);
                continue;
            }
            map(item, item_at);
            merged.push_back(item);
        }
    }

    Diagnostics& d_;
};

}  // namespace

void apply_merge_keys(YAML::Node root, Diagnostics& diagnostics) {
    MergeWalk(diagnostics).walk(root, PathLink{});
}

}  // namespace benchrig
