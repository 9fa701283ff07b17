// The number rules a simulated instrument's parts share: rounding where a
// whole number is wanted, the overload reading and the ranges of a
// measurement.
#ifndef BENCHRIG_BACKENDS_SIMULATION_INSTRUMENT_VALUES_HPP
#define BENCHRIG_BACKENDS_SIMULATION_INSTRUMENT_VALUES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/bench_model.hpp"

namespace benchrig::sim {

// Decimal data where a whole number is wanted is rounded, as IEEE 488.2
// asks; halves go away from zero.
inline double whole(double value) { return std::round(value); }

// What an overloaded reading replies: SCPI's +/- infinity.
inline constexpr double overload = 9.9e37;

// The range of `ranges` (ascending) that holds `magnitude`, or none.
inline std::optional<double> range_holding(const std::vector<double>& ranges, double magnitude) {
    const auto fits = std::find_if(ranges.begin(), ranges.end(),
                                   [&](double range) { return magnitude <= range; });
    if (fits == ranges.end()) return std::nullopt;
    return *fits;
}

inline bool takes_suffix(PropertyType type) {
    return type == PropertyType::number || type == PropertyType::integer;
}

}  // namespace benchrig::sim

#endif
