#include "bench_file/bench_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "assembly/backend_table.hpp"

namespace benchrig {

void BenchReader::read(const YAML::Node& root, BenchModel& bench) {
    // Nothing is on the bench until the file says so.
    for (BackendChoice& choice : bench.backends) choice.present = false;
    // Keys beginning x- are left for the file's own use: a home for the
    // anchors of descriptions its devices and instruments merge.
    const Mapping top(
        d_, root, "",
        {"version", "backends", "instruments", "connections", "jtag", "parallel_ports"}, "x-");
    if (!root.IsMap()) return;
    int version = 0;
    if (!top.read("version", version, true)) return;
    if (version != bench_file_version) {
        top.error("version", "unknown version " + std::to_string(version) +
                                 " (this library reads version " +
                                 std::to_string(bench_file_version) + ")");
        return;
    }
    // A family is on the bench when the file describes it or places it
    // on a back end; a bench may leave any of them out.
    for (const FamilyInfo& family : families) {
        static constexpr std::string_view sections[] = {"instruments", "jtag", "parallel_ports"};
        bench.backend(family.family).present = top.has(sections[index_of(family.family)]);
    }
    if (top.has("backends")) backends(top, bench);
    top.each("instruments", [&](const YAML::Node& node, const std::string& path) {
        bench.instruments.push_back(instrument(node, path));
    });
    top.each("connections", [&](const YAML::Node& node, const std::string& path) {
        connection(node, path, bench);
    });
    if (top.has("jtag")) jtag(top, bench);
    top.each("parallel_ports", [&](const YAML::Node& node, const std::string& path) {
        bench.parallel_port.ports.push_back(port(node, path));
    });
}

void BenchReader::backends(const Mapping& top, BenchModel& bench) {
    std::vector<std::string> keys;
    for (const FamilyInfo& family : families) keys.emplace_back(family.key);
    const Mapping m(d_, top.node("backends"), "backends", keys);
    const YAML::Node section = top.node("backends");
    if (!section.IsMap()) return;
    for (const auto& entry : section) {
        std::string key;
        to_value(entry.first, key);
        const auto family = std::find_if(families.begin(), families.end(),
                                         [&](const FamilyInfo& f) { return f.key == key; });
        if (family == families.end()) continue;  // reported as an unknown key
        BackendChoice& choice = bench.backend(family->family);
        choice.present = true;
        choice.settings.path = m.path(key);
        if (entry.second.IsScalar()) {
            to_value(entry.second, choice.name);
            choice.name_path = choice.settings.path;
            continue;
        }
        backend_settings(entry.second, family->family, choice);
    }
}

void BenchReader::backend_settings(const YAML::Node& node, Family family, BackendChoice& choice) {
    choice.name_path = member(choice.settings.path, "name");
    // The name says which keys belong; under an unknown name, which
    // check_bench reports, no other key can be judged.
    std::string name;
    if (node.IsMap()) to_value(node["name"], name);
    const Backend* backend = find_backend(family, name);
    std::vector<std::string> keys{"name"};
    if (backend != nullptr) {
        for (const SettingKey& setting : backend->settings) keys.emplace_back(setting.key);
    } else if (node.IsMap()) {
        for (const auto& entry : node) {
            std::string key;
            if (!to_value(entry.first, key)) keys.push_back(key);
        }
    }
    const Mapping m(d_, node, choice.settings.path, keys);
    m.read("name", choice.name, true);
    if (backend == nullptr) return;
    for (const SettingKey& setting : backend->settings) {
        if (!m.has(setting.key)) continue;
        // A value of the key's type is kept; one that is not is reported.
        const auto take = [&]<typename Value>(Value value) {
            if (m.read(setting.key, value))
                choice.settings.values.emplace(setting.key, std::move(value));
        };
        switch (setting.type) {
            case SettingType::text:
                take(std::string());
                break;
            case SettingType::integer:
                take(0LL);
                break;
            case SettingType::flag:
                take(false);
                break;
            case SettingType::texts:
            case SettingType::text_or_texts: {
                std::vector<std::string> texts;
                if (setting.type == SettingType::text_or_texts && m.node(setting.key).IsScalar()) {
                    std::string text;
                    if (!m.read(setting.key, text)) break;
                    texts.push_back(std::move(text));
                } else {
                    m.read_list(setting.key, texts);
                }
                choice.settings.values.emplace(setting.key, std::move(texts));
                break;
            }
            case SettingType::entries:
                choice.settings.values.emplace(setting.key, entries(m, setting));
                break;
        }
    }
}

std::vector<SettingEntry> BenchReader::entries(const Mapping& m, const SettingKey& setting) {
    const std::span<const SettingKey> item_keys = setting.item_keys();
    std::vector<std::string> keys;
    for (const SettingKey& key : item_keys) keys.emplace_back(key.key);
    std::vector<SettingEntry> list;
    m.each(setting.key, [&](const YAML::Node& node, const std::string& path) {
        SettingEntry entry{.path = path, .values = {}};
        if (node.IsScalar() && !item_keys.empty()) {
            std::string text;
            if (auto why = to_value(node, text)) {
                d_.add(node, path, std::move(*why));
                return;
            }
            entry.values.emplace(item_keys.front().key, std::move(text));
            list.push_back(std::move(entry));
            return;
        }
        // A mapping with a key it may not hold is kept, that key reported.
        const Mapping item(d_, node, path, keys);
        if (!node.IsMap()) return;
        for (const SettingKey& key : item_keys) {
            if (!item.has(key.key)) continue;
            const auto take = [&]<typename Value>(Value value) {
                if (item.read(key.key, value)) entry.values.emplace(key.key, std::move(value));
            };
            switch (key.type) {
                case SettingType::integer:
                    take(0LL);
                    break;
                case SettingType::flag:
                    take(false);
                    break;
                default:
                    take(std::string());
                    break;
            }
        }
        list.push_back(std::move(entry));
    });
    return list;
}

}  // namespace benchrig
