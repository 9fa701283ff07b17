#include "backends/gpib_resources/links/resource_fields.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "os/endpoint.hpp"

namespace benchrig::gpib_resources {

std::vector<std::string_view> resource_fields(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool bracket = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') bracket = true;
        if (text[i] == ']') bracket = false;
        if (!bracket && text.substr(i, 2) == "::") {
            parts.push_back(text.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

namespace {

std::optional<long> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> board(std::string_view field, std::string_view keyword) {
    if (field.size() < keyword.size() || !same_word(field.substr(0, keyword.size()), keyword))
        return std::nullopt;
    const std::string_view digits = field.substr(keyword.size());
    if (digits.empty()) return 0;
    const auto number = whole_number(digits);
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

// Built by appending, since a short literal put before a temporary string
// ("'" + std::string(text)) trips GCC 12's -Wrestrict false positive (its
// bug 105329) in a Release build.
std::string quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::optional<std::string> host(std::string_view field, std::string& why) {
    auto name = host_name(field);
    if (!name) why = quoted(without_brackets(field)) + " is no host name or address";
    return name;
}

std::optional<std::uint16_t> port(std::string_view field, std::string& why) {
    const auto number = port_number(field);
    if (!number) why = quoted(field) + " is no TCP port (1 to 65535)";
    return number;
}

std::optional<int> gpib_number(std::string_view field, std::string_view what, std::string& why) {
    const auto number = whole_number(field);
    if (!number || *number < 0 || *number > 30) {
        why = quoted(field) + " is no GPIB " + std::string(what) + " address (0 to 30)";
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

}  // namespace benchrig::gpib_resources
