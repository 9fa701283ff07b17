// Captures what the library prints on stderr while one of its debug
// settings is on.
#ifndef BENCHRIG_TESTS_DEBUG_CAPTURE_HPP
#define BENCHRIG_TESTS_DEBUG_CAPTURE_HPP

#include <gtest/gtest.h>

#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig_test {

// Runs `body` with `set_debug` (set_debug_gpib or jtag_set_debug) at
// `level`, then at 0 again, and returns what it printed.
template <typename Body>
std::string printed_with_debug(int (*set_debug)(int), int level, Body body) {
    EXPECT_EQ(set_debug(level), BENCHRIG_OK);
    testing::internal::CaptureStderr();
    body();
    std::string text = testing::internal::GetCapturedStderr();
    set_debug(0);
    return text;
}

}  // namespace benchrig_test

#endif
