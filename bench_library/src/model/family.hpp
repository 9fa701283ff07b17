// The bench's three families of hardware, and what the library says of each.
// A bench may lack any of them; each one that it has runs on a back end of
// its own (bench/backend.hpp).
#ifndef BENCHRIG_MODEL_FAMILY_HPP
#define BENCHRIG_MODEL_FAMILY_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/enum_tables.hpp"

namespace benchrig {

enum class Family : std::uint8_t { gpib, jtag, parallel_ports };

struct FamilyInfo {
    Family family;
    // The family's key under `backends:` in a bench file.
    std::string_view key;
    // The prefix of its debug lines.
    std::string_view debug_prefix;
    // What it is, for messages: "the bench has no GPIB bus".
    std::string_view what;
};

inline constexpr std::array<FamilyInfo, 3> families{{
    {Family::gpib, "gpib", "gpib", "GPIB bus"},
    {Family::jtag, "jtag", "jtag", "JTAG chain"},
    {Family::parallel_ports, "parallel_ports", "pport", "parallel port"},
}};

inline constexpr std::size_t family_count = families.size();

constexpr std::size_t index_of(Family family) { return static_cast<std::size_t>(family); }

constexpr const FamilyInfo& family_info(Family family) { return families[index_of(family)]; }

// The rows stand at their own Family, so family_info is an index.
static_assert(rows_in_enum_order(families, &FamilyInfo::family));

}  // namespace benchrig

#endif
