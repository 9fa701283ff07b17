#include "backends/simulation/tck_divisor.hpp"

#include <cstdint>

namespace benchrig::sim {

namespace {

constexpr std::int64_t fastest_hz = tck_base_clock_hz / 2;

}  // namespace

TckSetting tck_for_divisor(int divisor) {
    const std::int64_t steps = std::int64_t{divisor} + 1;
    return {static_cast<int>((fastest_hz + steps / 2) / steps), divisor};
}

std::optional<TckSetting> fastest_tck_not_above(int requested_hz) {
    if (requested_hz <= 0) return std::nullopt;
    // The smallest 1 + divisor with fastest_hz / (1 + divisor) <= requested_hz.
    const std::int64_t steps = (fastest_hz + requested_hz - 1) / requested_hz;
    const std::int64_t divisor = steps > 1 ? steps - 1 : 0;
    if (divisor > tck_max_divisor) return std::nullopt;
    return tck_for_divisor(static_cast<int>(divisor));
}

}  // namespace benchrig::sim
