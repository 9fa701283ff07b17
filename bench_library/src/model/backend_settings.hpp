// A back end's own settings, as a bench file gives them under
// `backends.<family>`: each back end declares its keys and their types, the
// file's reader checks and converts them, and the back end reads them here
// and checks what they mean.
#ifndef BENCHRIG_MODEL_BACKEND_SETTINGS_HPP
#define BENCHRIG_MODEL_BACKEND_SETTINGS_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace benchrig {

enum class SettingType : std::uint8_t {
    text,     // a string
    integer,  // a whole number, decimal or 0x hex
    flag,     // true or false
    texts,    // a list of strings
    // A list of strings, or one string standing for a list of it alone; the
    // back end reads either as a list.
    text_or_texts,
    // A list whose items are each a mapping of the key's `entry_keys` (of
    // the types text, integer and flag), or a string, which stands for a
    // mapping of the first of them alone.
    entries,
};

// One key a back end takes.
struct SettingKey {
    std::string_view key;
    SettingType type;
    std::string_view meaning;  // for people reading `benchrig-bench`
    // For `entries`: the keys an item may hold (a pointer and a count, since
    // a span of this type cannot be declared inside it).
    const SettingKey* entry_keys = nullptr;
    std::size_t entry_key_count = 0;

    constexpr std::span<const SettingKey> item_keys() const {
        return {entry_keys, entry_key_count};
    }
};

using SettingScalar = std::variant<std::string, long long, bool>;

// One item of an `entries` setting, as the bench file wrote it.
struct SettingEntry {
    std::string path{};  // "backends.gpib.interfaces[1]"
    std::map<std::string, SettingScalar, std::less<>> values{};

    bool has(std::string_view key) const { return values.find(key) != values.end(); }
    const std::string* text(std::string_view key) const { return get<std::string>(key); }
    std::optional<long long> integer(std::string_view key) const {
        const long long* value = get<long long>(key);
        return value ? std::optional(*value) : std::nullopt;
    }
    std::optional<bool> flag(std::string_view key) const {
        const bool* value = get<bool>(key);
        return value ? std::optional(*value) : std::nullopt;
    }
    std::string path_of(std::string_view key) const { return path + "." + std::string(key); }

  private:
    template <typename T>
    const T* get(std::string_view key) const {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : std::get_if<T>(&found->second);
    }
};

using SettingValue =
    std::variant<std::string, long long, bool, std::vector<std::string>, std::vector<SettingEntry>>;

struct BackendSettings {
    // Where they were written, "backends.jtag"; model faults in them are
    // reported under it.
    std::string path{};
    std::map<std::string, SettingValue, std::less<>> values{};

    bool has(std::string_view key) const { return values.find(key) != values.end(); }
    const std::string* text(std::string_view key) const { return get<std::string>(key); }
    std::optional<long long> integer(std::string_view key) const {
        const long long* value = get<long long>(key);
        return value ? std::optional(*value) : std::nullopt;
    }
    std::optional<bool> flag(std::string_view key) const {
        const bool* value = get<bool>(key);
        return value ? std::optional(*value) : std::nullopt;
    }
    const std::vector<std::string>* texts(std::string_view key) const {
        return get<std::vector<std::string>>(key);
    }
    const std::vector<SettingEntry>* entries(std::string_view key) const {
        return get<std::vector<SettingEntry>>(key);
    }
    std::string path_of(std::string_view key) const { return path + "." + std::string(key); }

  private:
    template <typename T>
    const T* get(std::string_view key) const {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : std::get_if<T>(&found->second);
    }
};

}  // namespace benchrig

#endif
