// The simulated controller's TCK: 60 MHz / (2 * (1 + divisor)) with a 16-bit
// divisor, the fastest clock not above the request.
#include "backends/simulation/tck_divisor.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace benchrig::sim {
namespace {

TEST(TckDivisor, RequestsGetTheFastestClockNotAboveThem) {
    struct Case {
        int requested_hz;
        int hz;
        int divisor;
    };
    const Case cases[] = {
        {INT_MAX, 30'000'000, 0},    {30'000'001, 30'000'000, 0}, {30'000'000, 30'000'000, 0},
        {29'999'999, 15'000'000, 1}, {15'000'000, 15'000'000, 1}, {10'000'000, 10'000'000, 2},
        {1'000'000, 1'000'000, 29},  {999'999, 967'742, 30},      {1'000, 1'000, 29'999},
        {459, 459, 65'359},          {458, 458, 65'502},
    };
    for (const Case& c : cases) {
        const auto setting = fastest_tck_not_above(c.requested_hz);
        ASSERT_TRUE(setting) << c.requested_hz;
        EXPECT_EQ(setting->hz, c.hz) << c.requested_hz;
        EXPECT_EQ(setting->divisor, c.divisor) << c.requested_hz;
    }
}

TEST(TckDivisor, RequestsBelowTheSlowestClockAreRefused) {
    for (const int requested_hz : {457, 1, 0, -1, INT_MIN})
        EXPECT_FALSE(fastest_tck_not_above(requested_hz)) << requested_hz;
}

TEST(TckDivisor, TheRangeRunsFrom30MHzToAbout458Hz) {
    EXPECT_EQ(tck_for_divisor(0).hz, 30'000'000);
    EXPECT_EQ(tck_for_divisor(tck_max_divisor).hz, 458);  // 457.76 Hz
    EXPECT_EQ(tck_max_divisor, 65535);
}

// For requests spread over the whole range: the divisor's exact clock is
// not above the request, and the next faster divisor's is.
TEST(TckDivisor, NoFasterDivisorFitsUnderTheRequest) {
    constexpr std::int64_t fastest = tck_base_clock_hz / 2;
    for (std::int64_t requested = 458; requested <= 40'000'000; requested += requested / 7 + 1) {
        const auto setting = fastest_tck_not_above(static_cast<int>(requested));
        ASSERT_TRUE(setting) << requested;
        const std::int64_t divisor = setting->divisor;
        EXPECT_GE(requested * (divisor + 1), fastest) << requested;
        if (divisor > 0) {
            EXPECT_LT(requested * divisor, fastest) << requested;
        }
        EXPECT_LE(setting->hz, requested);
    }
}

}  // namespace
}  // namespace benchrig::sim
