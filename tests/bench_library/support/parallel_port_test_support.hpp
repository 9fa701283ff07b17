// Helpers for driving the library's parallel-port entry points from tests.
#ifndef BENCHRIG_TESTS_PARALLEL_PORT_TEST_SUPPORT_HPP
#define BENCHRIG_TESTS_PARALLEL_PORT_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig_test {

inline constexpr unsigned int lpt1 = BENCHRIG_PPORT_LPT1;
inline constexpr unsigned int lpt2 = BENCHRIG_PPORT_LPT2;
inline constexpr unsigned int lpt3 = BENCHRIG_PPORT_LPT3;

struct PortScan {
    int result = 0;
    std::string dataout;
};

// Scans through the default bench's shift register: SI pin 2, SO pin 10, CLK pin 3.
inline PortScan scan_register(std::string_view datain, std::string dataout) {
    const std::string in(datain);
    const int result = parallel_port_scan(2, 10, 3, in.c_str(), dataout.data());
    return {result, dataout};
}

inline PortScan scan_register(std::string_view datain) {
    return scan_register(datain, std::string(datain.size(), '-'));
}

// Every test starts with the ports' registers as after power-on, debugging
// off and the shift register on 0x378 holding 00000000.
class ParallelPortBench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(jtag_set_debug(0), BENCHRIG_OK);
        for (const unsigned int base : {lpt1, lpt2, lpt3}) {
            ASSERT_EQ(write_parallel_port(base + 2, 0x00), BENCHRIG_OK);
            ASSERT_EQ(write_parallel_port(base, 0x00), BENCHRIG_OK);
        }
        ASSERT_EQ(scan_register("00000000").result, 8);
    }
    void TearDown() override { jtag_set_debug(0); }
};

}  // namespace benchrig_test

#endif
