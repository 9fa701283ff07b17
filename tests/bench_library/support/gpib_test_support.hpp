// Helpers for driving the library's GPIB entry points from tests.
#ifndef BENCHRIG_TESTS_GPIB_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_GPIB_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig_test {

inline constexpr int supply = BENCHRIG_SIM_SUPPLY_ADDRESS;
inline constexpr int meter = BENCHRIG_SIM_METER_ADDRESS;
inline constexpr int empty_address = 7;
inline constexpr int short_timeout_ms = 20;

struct Reply {
    int result = 0;
    std::string text;
};

inline int write(int address, std::string_view command) {
    return gpib_write(address, command.data(), static_cast<int>(command.size()));
}

// The buffer starts full of garbage so a missing NUL or a stale byte shows.
inline Reply checked_reply(int result,
                           const std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY>& buffer) {
    const std::size_t length = strnlen(buffer.data(), buffer.size());
    EXPECT_LT(length, buffer.size()) << "reply not NUL-terminated within its capacity";
    return {result, std::string(buffer.data(), length)};
}

inline Reply read(int address) {
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> buffer;
    buffer.fill('#');
    const int result = gpib_read(address, buffer.data());
    return checked_reply(result, buffer);
}

inline Reply query(int address, std::string_view command) {
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> buffer;
    buffer.fill('#');
    const int result =
        gpib_query(address, command.data(), static_cast<int>(command.size()), buffer.data());
    return checked_reply(result, buffer);
}

inline std::string reply_to(int address, std::string_view command) {
    return query(address, command).text;
}

inline std::string next_error(int address) { return reply_to(address, "SYST:ERR?"); }

// Every test starts on a bench as after power-on, with a short timeout.
class SimulatedBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(set_debug_gpib(0), BENCHRIG_OK);
        ASSERT_EQ(set_gpib_timeout(short_timeout_ms), BENCHRIG_OK);
        for (const int address : {supply, meter}) {
            // A write discards any reply left queued; *CLS then clears the -410 it causes.
            ASSERT_EQ(write(address, "*RST;*ESE 0;*SRE 0;*CLS"), 23);
        }
    }
};

}  // namespace benchrig_test

#endif
