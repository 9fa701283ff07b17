// The parallel-port family until it is built: each call answers its
// documented error and writes nothing it should not.
#include <gtest/gtest.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace {

TEST(UnbuiltFamilies, IntResultsAreNotImplementedOrArgumentErrors) {
    struct Case {
        const char* call;
        int result;
        int expected;
    };
    const Case cases[] = {
        {"read_parallel_port(0x378)", read_parallel_port(0x378), BENCHRIG_E_NOT_IMPLEMENTED},
        {"write_parallel_port(0x378, 255)", write_parallel_port(0x378, 255),
         BENCHRIG_E_NOT_IMPLEMENTED},
        {"write_parallel_port(0x378, 256)", write_parallel_port(0x378, 256),
         BENCHRIG_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
}

TEST(UnbuiltFamilies, ParallelPortScanLeavesDataoutUntouched) {
    char dataout[] = "abcd";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1010", dataout), BENCHRIG_E_NOT_IMPLEMENTED);
    EXPECT_STREQ(dataout, "abcd");
    EXPECT_EQ(parallel_port_scan(2, 10, 3, nullptr, dataout), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1010", nullptr), BENCHRIG_E_NULL_POINTER);
    EXPECT_STREQ(dataout, "abcd");
}

}  // namespace
