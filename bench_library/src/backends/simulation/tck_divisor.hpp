// The TCK of the simulated USB JTAG controller: a 60 MHz base clock divided
// by 2 * (1 + divisor) with a 16-bit divisor, from 30 MHz down to about
// 458 Hz.
#ifndef BENCHRIG_BACKENDS_SIMULATION_TCK_DIVISOR_HPP
#define BENCHRIG_BACKENDS_SIMULATION_TCK_DIVISOR_HPP

#include <optional>

namespace benchrig::sim {

inline constexpr int tck_base_clock_hz = 60'000'000;
inline constexpr int tck_max_divisor = 65535;

struct TckSetting {
    int hz = 0;  // the clock the divisor gives, rounded to the nearest Hz
    int divisor = 0;
};

// `divisor` is 0 to tck_max_divisor.
TckSetting tck_for_divisor(int divisor);

// The fastest clock not above `requested_hz`, or nothing when even the
// slowest is above it (a request of 0 Hz or less included).
std::optional<TckSetting> fastest_tck_not_above(int requested_hz);

}  // namespace benchrig::sim

#endif
