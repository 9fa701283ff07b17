#include "backends/simulation/scpi_suffixes.hpp"

#include <algorithm>
#include <array>

#include "backends/simulation/scpi_parser.hpp"

namespace benchrig::sim {

namespace {

struct Multiplier {
    std::string_view mnemonic;
    int exponent;
};

// IEEE 488.2's suffix multipliers, largest first as its table has them. A
// suffix is one mnemonic and the unit, so its length leaves one mnemonic
// that can match and the order decides nothing.
constexpr std::array<Multiplier, 12> multipliers{{
    {"EX", 18},
    {"PE", 15},
    {"T", 12},
    {"G", 9},
    {"MA", 6},
    {"K", 3},
    {"M", -3},
    {"U", -6},
    {"N", -9},
    {"P", -12},
    {"F", -15},
    {"A", -18},
}};

// The units before which "M" means mega rather than milli.
constexpr std::array<std::string_view, 2> mega_units{"OHM", "HZ"};

struct Quantity {
    std::string_view unit;
    int bit;
};

// SCPI's QUEStionable bits: 0 VOLTage, 1 CURRent, 2 TIME, 3 POWer,
// 4 TEMPerature, 5 FREQuency, 6 PHASe.
constexpr std::array<Quantity, 10> quantities{{
    {"V", 0},
    {"A", 1},
    {"S", 2},
    {"W", 3},
    {"CEL", 4},
    {"K", 4},
    {"FAR", 4},
    {"HZ", 5},
    {"DEG", 6},
    {"RAD", 6},
}};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_suffix_unit(std::string_view unit) {
    return !unit.empty() && unit.size() <= longest_suffix && is_letter(unit.front()) &&
           std::all_of(unit.begin(), unit.end(),
                       [](char c) { return is_letter(c) || is_digit(c) || c == '/' || c == '.'; });
}

std::optional<int> suffix_exponent(std::string_view suffix, std::string_view unit) {
    if (equals_ignoring_case(suffix, unit)) return 0;
    if (suffix.size() <= unit.size()) return std::nullopt;
    const std::string_view prefix = suffix.substr(0, suffix.size() - unit.size());
    if (!equals_ignoring_case(suffix.substr(prefix.size()), unit)) return std::nullopt;
    const bool mega_unit =
        std::any_of(mega_units.begin(), mega_units.end(),
                    [&](std::string_view u) { return equals_ignoring_case(u, unit); });
    if (mega_unit && equals_ignoring_case(prefix, "M")) return 6;
    for (const Multiplier& m : multipliers) {
        if (equals_ignoring_case(prefix, m.mnemonic)) return m.exponent;
    }
    return std::nullopt;
}

std::optional<int> questionable_bit(std::string_view unit) {
    for (const Quantity& q : quantities) {
        if (equals_ignoring_case(q.unit, unit)) return q.bit;
    }
    return std::nullopt;
}

}  // namespace benchrig::sim
