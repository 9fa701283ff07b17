// The parallel port through the library's entry points on the default
// bench: the loopback plug on 0x278, the empty port on 0x3BC, the shift
// register on 0x378 and every refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parallel_port_test_support.hpp"

namespace benchrig_test {
namespace {

using ParallelPort = ParallelPortBench;

TEST_F(ParallelPort, TheLoopbackPlugShowsDataAndControlOnStatus) {
    struct Case {
        unsigned int data;
        unsigned int control;
        int status;
    };
    const Case cases[] = {
        // D0 -> nError (bit 3), D1 -> Select (bit 4), D2 -> Busy (bit 7, inverted),
        // nStrobe (control bit 0, inverted) -> Paper-Out (bit 5), nInit (bit 2) -> nAck (bit 6).
        {0x00, 0x00, 0xa0}, {0x01, 0x00, 0xa8},
        {0x02, 0x00, 0xb0}, {0x04, 0x00, 0x20},
        {0x07, 0x00, 0x38}, {0xf8, 0x00, 0xa0},  // data bits without a wire change nothing
        {0x00, 0x01, 0x80}, {0x00, 0x04, 0xe0},
        {0x01, 0x01, 0x88}, {0x00, 0x0a, 0xa0},  // nAutoFeed and nSelectIn are not wired
    };
    for (const Case& c : cases) {
        ASSERT_EQ(write_parallel_port(lpt2, c.data), BENCHRIG_OK);
        ASSERT_EQ(write_parallel_port(lpt2 + 2, c.control), BENCHRIG_OK);
        EXPECT_EQ(read_parallel_port(lpt2 + 1), c.status)
            << std::hex << "data " << c.data << " control " << c.control;
    }
}

TEST_F(ParallelPort, TheEmptyPortReadsItsPullUps) {
    EXPECT_EQ(read_parallel_port(lpt3 + 1), 0x78);
    ASSERT_EQ(write_parallel_port(lpt3, 0x12), BENCHRIG_OK);
    ASSERT_EQ(write_parallel_port(lpt3 + 2, 0x20), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(lpt3), 0xff);
    EXPECT_EQ(read_parallel_port(lpt3 + 2), 0x20);
    ASSERT_EQ(write_parallel_port(lpt3 + 2, 0x00), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(lpt3), 0x12);
}

TEST_F(ParallelPort, AccessesWithoutARegisterAreRefused) {
    struct Case {
        unsigned int address;
        unsigned int value;
        int read;   // what read_parallel_port(address) gives
        int write;  // what write_parallel_port(address, value) gives
    };
    const Case cases[] = {
        {lpt1 + 1, 0x12, 0x38, BENCHRIG_E_BAD_ADDRESS},  // status is read-only
        {lpt2 + 1, 0xff, 0xa0, BENCHRIG_E_BAD_ADDRESS},
        {lpt1 + 3, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {lpt1 - 1, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {0x300, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {0x0, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {0x10378, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {0xffffffff, 0x01, BENCHRIG_E_BAD_ADDRESS, BENCHRIG_E_BAD_ADDRESS},
        {lpt1, 0x100, 0x00, BENCHRIG_E_BAD_ARGUMENT},
        {lpt1 + 2, 0xffffffff, 0x00, BENCHRIG_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " = " << c.value);
        EXPECT_EQ(write_parallel_port(c.address, c.value), c.write);
        EXPECT_EQ(read_parallel_port(c.address), c.read);
    }
}

TEST_F(ParallelPort, WritesReadBack) {
    ASSERT_EQ(write_parallel_port(lpt2, 0xc3), BENCHRIG_OK);
    ASSERT_EQ(write_parallel_port(lpt2 + 2, 0xff), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(lpt2 + 2), 0x3f);
    ASSERT_EQ(write_parallel_port(lpt2 + 2, 0x15), BENCHRIG_OK);
    EXPECT_EQ(read_parallel_port(lpt2), 0xc3);
    EXPECT_EQ(read_parallel_port(lpt2 + 2), 0x15);
}

// The example of the library's header, step by step.
TEST_F(ParallelPort, TheShiftRegisterGivesBackWhatItWasSent) {
    char out[] = "xxxxxxxx..";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "10110011", out), 8);
    EXPECT_STREQ(out, "00000000..");
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "00000000", out), 8);
    EXPECT_STREQ(out, "10110011..");
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1100000001", out), 10);
    EXPECT_STREQ(out, "0100000000");
    EXPECT_EQ(scan_register("00000000").dataout, "11000000");
}

TEST_F(ParallelPort, AScanLeavesTheClockLowAndTheOtherPinsAsTheyWere) {
    ASSERT_EQ(write_parallel_port(lpt1, 0xf0), BENCHRIG_OK);
    EXPECT_EQ(scan_register("0101").result, 4);
    // The last bit sent (the first character) stays on SI; the clock is low.
    EXPECT_EQ(read_parallel_port(lpt1), 0xf0);
    EXPECT_EQ(scan_register("1").result, 1);
    EXPECT_EQ(read_parallel_port(lpt1), 0xf1);
}

TEST_F(ParallelPort, AnEmptyScanShiftsNothing) {
    char out[] = "abc";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "", out), 0);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(scan_register("00000000").dataout, "00000000");
}

TEST_F(ParallelPort, AScanThroughAnUnwiredPinReadsThePullUp) {
    std::string out(4, '-');
    EXPECT_EQ(parallel_port_scan(4, 15, 5, "0000", out.data()), 4);
    EXPECT_EQ(out, "1111");
}

// Refused scans: nothing is shifted (the register still holds what the
// fixture left), no register changes and dataout is as it was.
class RefusedScan : public ParallelPortBench {
  protected:
    void SetUp() override {
        ParallelPortBench::SetUp();
        ASSERT_EQ(scan_register("10110011").result, 8);
        data_before_ = read_parallel_port(lpt1);
        control_before_ = read_parallel_port(lpt1 + 2);
    }
    void expect_nothing_happened() {
        EXPECT_EQ(read_parallel_port(lpt1), data_before_);
        EXPECT_EQ(read_parallel_port(lpt1 + 2), control_before_);
        EXPECT_EQ(scan_register("00000000").dataout, "10110011");
    }

  private:
    int data_before_ = 0;
    int control_before_ = 0;
};

TEST_F(RefusedScan, PinsThatCannotServe) {
    struct Case {
        int si;
        int so;
        int clk;
        const char* what;
    };
    const Case cases[] = {
        {10, 11, 3, "SI on a status pin"},
        {2, 10, 11, "CLK on a status pin"},
        {2, 4, 3, "SO on a data pin"},
        {2, 1, 3, "SO on a control pin"},
        {2, 10, 2, "SI and CLK on one pin"},
        {1, 10, 1, "SI and CLK on one control pin"},
        {18, 10, 3, "SI on ground"},
        {2, 25, 3, "SO on ground"},
        {2, 10, 0, "CLK pin 0"},
        {26, 10, 3, "SI pin 26"},
        {2, 10, -3, "CLK negative"},
        {-1, -1, -1, "all negative"},
        {2, 1000, 3, "SO far off"},
    };
    for (const Case& c : cases) {
        char out[] = "abcdefgh";
        EXPECT_EQ(parallel_port_scan(c.si, c.so, c.clk, "11111111", out), BENCHRIG_E_BAD_PIN)
            << c.what;
        EXPECT_STREQ(out, "abcdefgh") << c.what;
    }
    expect_nothing_happened();
}

TEST_F(RefusedScan, DataPinsSetAsInputs) {
    ASSERT_EQ(write_parallel_port(lpt1 + 2, 0x20), BENCHRIG_OK);
    char out[] = "abcdefgh";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "11111111", out), BENCHRIG_E_BAD_PIN);
    EXPECT_STREQ(out, "abcdefgh");
    EXPECT_EQ(read_parallel_port(lpt1 + 2), 0x20);
    ASSERT_EQ(write_parallel_port(lpt1 + 2, 0x00), BENCHRIG_OK);
    // Only the clock pin rising to its pull-up, with SI pulled up, moved the register.
    EXPECT_EQ(scan_register("00000000").dataout, "11011001");
}

TEST_F(RefusedScan, CharactersOtherThanZeroAndOne) {
    for (const char* datain : {"10a1", "2", "0 1", "1\n", "-1", "I0"}) {
        char out[] = "abcdefgh";
        EXPECT_EQ(parallel_port_scan(2, 10, 3, datain, out), BENCHRIG_E_BAD_ARGUMENT) << datain;
        EXPECT_STREQ(out, "abcdefgh");
    }
    expect_nothing_happened();
}

TEST_F(RefusedScan, ADataoutShorterThanDatain) {
    char out[] = "abc";
    char empty[] = "";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1010", out), BENCHRIG_E_BAD_LENGTH);
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1", empty), BENCHRIG_E_BAD_LENGTH);
    EXPECT_STREQ(out, "abc");
    expect_nothing_happened();
}

TEST_F(RefusedScan, NullPointers) {
    char out[] = "abcd";
    EXPECT_EQ(parallel_port_scan(2, 10, 3, nullptr, out), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(parallel_port_scan(2, 10, 3, "1010", nullptr), BENCHRIG_E_NULL_POINTER);
    EXPECT_EQ(parallel_port_scan(10, 2, 10, nullptr, nullptr), BENCHRIG_E_NULL_POINTER);
    EXPECT_STREQ(out, "abcd");
    expect_nothing_happened();
}

}  // namespace
}  // namespace benchrig_test
