// The number rules a simulated instrument's parts share: rounding where a
// whole number is wanted, the overload reading, the ranges of a measurement
// and how many readings one reply holds.
#ifndef BENCHRIG_SIM_INSTRUMENT_VALUES_HPP
#define BENCHRIG_SIM_INSTRUMENT_VALUES_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "model/bench_model.hpp"

namespace benchrig::sim {

// Decimal data where a whole number is wanted is rounded, as IEEE 488.2
// asks; halves go away from zero.
inline double whole(double value) { return std::round(value); }

// What an overloaded reading replies: SCPI's +/- infinity.
inline constexpr double overload = 9.9e37;

// The longest reading format_number writes, "-1.000000E+100", and so the
// most readings with their commas that one read of a reply holds.
inline constexpr std::size_t longest_reading = 14;
inline constexpr std::size_t most_samples = BENCHRIG_GPIB_REPLY_CAPACITY / (longest_reading + 1);
static_assert(most_samples * longest_reading + (most_samples - 1) <=
              BENCHRIG_GPIB_REPLY_CAPACITY - 1);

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
