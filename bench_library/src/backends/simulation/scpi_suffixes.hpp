// Suffix units and multipliers of numeric parameters ("500 mV", "10 KOHM"),
// after IEEE 488.2's table of suffix multipliers, and the QUEStionable
// status bit SCPI names for the quantity a unit measures.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SCPI_SUFFIXES_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SCPI_SUFFIXES_HPP

#include <cstddef>
#include <optional>
#include <string_view>

namespace benchrig::sim {

// IEEE 488.2 allows a suffix of at most 12 characters.
inline constexpr std::size_t longest_suffix = 12;

// Whether `unit` can be a property's unit, as a suffix names it: a letter,
// then letters, digits, '/' or '.', 12 characters at most ("V", "OHM",
// "HZ", "V/S"). Compared without regard to case.
bool is_suffix_unit(std::string_view unit);

// The power of ten `suffix` stands for on a property in `unit`: 0 for the
// unit itself, -3 for "mV" on "V", 3 for "KOHM" and 6 for "MOHM" on "OHM";
// nullopt when `suffix` is not `unit`, alone or after one of the
// multipliers. Case does not matter, so "M" is milli, and mega is "MA",
// except before OHM and HZ, where "M" is mega (MOHM, MHZ) as IEEE 488.2
// has it.
std::optional<int> suffix_exponent(std::string_view suffix, std::string_view unit);

// The bit of the QUEStionable register SCPI gives the quantity measured in
// `unit` (V: VOLTage, A: CURRent, S: TIME, W: POWer, CEL, K and FAR:
// TEMPerature, HZ: FREQuency, DEG and RAD: PHASe), or nullopt for a unit of
// no such quantity.
std::optional<int> questionable_bit(std::string_view unit);

}  // namespace benchrig::sim

#endif
