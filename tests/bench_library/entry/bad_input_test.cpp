// Bad input from a direct C caller, for each of the sixteen functions: null
// pointers, negative and huge lengths and values, texts of the wrong length
// or unterminated within what the function reads, addresses, pins and levels
// out of range. Each gives the result the header names, writes nothing it
// should not, and leaves the library working. Output buffers and texts are
// heap blocks of exactly their size, so that a sanitizer build catches any
// access past them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "debug_capture.hpp"
#include "gpib_test_support.hpp"
#include "jtag_test_support.hpp"

namespace {

using benchrig_test::empty_address;
using benchrig_test::supply;

constexpr char garbage = '#';

// A block of exactly `size` bytes of garbage, with no NUL anywhere.
std::vector<char> block(std::size_t size) { return std::vector<char>(size, garbage); }

// A block holding exactly `text` and its NUL.
std::vector<char> text_block(std::string_view text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

std::string text_in(const std::vector<char>& bytes) {
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

// Reads a GPIB reply into a buffer of exactly the reply capacity; the reply
// left there on a failure must be the empty text.
int read_expecting_empty(int address) {
    auto reply = block(BENCHRIG_GPIB_REPLY_CAPACITY);
    const int result = gpib_read(address, reply.data());
    EXPECT_EQ(text_in(reply), "");
    return result;
}

int query_expecting_empty(int address, const char* command, int length) {
    auto reply = block(BENCHRIG_GPIB_REPLY_CAPACITY);
    const int result = gpib_query(address, command, length, reply.data());
    EXPECT_EQ(text_in(reply), "");
    return result;
}

using ScanCall = int (*)(int, const char*, char*);

// A refused scan leaves "ERROR: " and its reason in a scan-out buffer of
// exactly the scan capacity.
int scan_expecting_error(ScanCall scan, int chain_length, const char* datain) {
    auto out = block(BENCHRIG_JTAG_SCAN_CAPACITY);
    const int result = scan(chain_length, datain, out.data());
    EXPECT_EQ(text_in(out).rfind("ERROR: ", 0), 0u) << text_in(out);
    return result;
}

// A refused parallel-port scan leaves dataout as it was.
int port_scan_untouched(int si, int so, int clk, const char* datain, std::string_view dataout) {
    auto out = text_block(dataout);
    const int result = parallel_port_scan(si, so, clk, datain, out.data());
    EXPECT_EQ(text_in(out), dataout);
    return result;
}

// A failed pin read leaves the level byte as it was.
int get_pin_untouched(unsigned int pin) {
    signed char level = 42;
    const int result = VTXScanGetPin(pin, &level);
    EXPECT_EQ(level, 42);
    return result;
}

struct BadInput {
    const char* function;
    const char* input;  // what is wrong with it
    int expected;
    std::function<int()> call;
};

// Every row is a call the caller got wrong. The texts are NUL-terminated
// unless the row says otherwise.
const std::vector<BadInput>& bad_inputs() {
    static const std::vector<BadInput> rows = {
        {"set_debug_gpib", "level -1", BENCHRIG_E_BAD_ARGUMENT, [] { return set_debug_gpib(-1); }},
        {"set_debug_gpib", "level INT_MIN", BENCHRIG_E_BAD_ARGUMENT,
         [] { return set_debug_gpib(INT_MIN); }},

        {"set_gpib_timeout", "-1 ms", BENCHRIG_E_BAD_ARGUMENT, [] { return set_gpib_timeout(-1); }},
        {"set_gpib_timeout", "INT_MIN ms", BENCHRIG_E_BAD_ARGUMENT,
         [] { return set_gpib_timeout(INT_MIN); }},

        {"gpib_write", "null command", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_write(supply, nullptr, 5); }},
        {"gpib_write", "null command, length 0", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_write(supply, nullptr, 0); }},
        {"gpib_write", "null command, negative length", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_write(supply, nullptr, -1); }},
        {"gpib_write", "length -1", BENCHRIG_E_BAD_LENGTH,
         [] { return gpib_write(supply, "*CLS", -1); }},
        {"gpib_write", "length INT_MIN", BENCHRIG_E_BAD_LENGTH,
         [] { return gpib_write(supply, "*CLS", INT_MIN); }},
        {"gpib_write", "address -1", BENCHRIG_E_BAD_ADDRESS,
         [] { return gpib_write(-1, "*CLS", 4); }},
        {"gpib_write", "address 31", BENCHRIG_E_BAD_ADDRESS,
         [] { return gpib_write(31, "*CLS", 4); }},
        {"gpib_write", "address INT_MAX", BENCHRIG_E_BAD_ADDRESS,
         [] { return gpib_write(INT_MAX, "*CLS", 4); }},
        {"gpib_write", "address INT_MIN, negative length", BENCHRIG_E_BAD_LENGTH,
         [] { return gpib_write(INT_MIN, "*CLS", -4); }},
        {"gpib_write", "no instrument at the address", BENCHRIG_E_NO_LISTENER,
         [] { return gpib_write(empty_address, "*CLS", 4); }},

        {"gpib_read", "null reply", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_read(supply, nullptr); }},
        {"gpib_read", "null reply, address -1", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_read(-1, nullptr); }},
        {"gpib_read", "address -1", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_expecting_empty(-1); }},
        {"gpib_read", "address 31", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_expecting_empty(31); }},
        {"gpib_read", "address INT_MIN", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_expecting_empty(INT_MIN); }},
        {"gpib_read", "no instrument at the address", BENCHRIG_E_NO_LISTENER,
         [] { return read_expecting_empty(empty_address); }},
        {"gpib_read", "no reply waiting", BENCHRIG_E_TIMEOUT,
         [] { return read_expecting_empty(supply); }},

        {"gpib_query", "null reply", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_query(supply, "*IDN?", 5, nullptr); }},
        {"gpib_query", "null reply and command", BENCHRIG_E_NULL_POINTER,
         [] { return gpib_query(supply, nullptr, 5, nullptr); }},
        {"gpib_query", "null command", BENCHRIG_E_NULL_POINTER,
         [] { return query_expecting_empty(supply, nullptr, 5); }},
        {"gpib_query", "length -1", BENCHRIG_E_BAD_LENGTH,
         [] { return query_expecting_empty(supply, "*IDN?", -1); }},
        {"gpib_query", "length INT_MIN", BENCHRIG_E_BAD_LENGTH,
         [] { return query_expecting_empty(supply, "*IDN?", INT_MIN); }},
        {"gpib_query", "address 31", BENCHRIG_E_BAD_ADDRESS,
         [] { return query_expecting_empty(31, "*IDN?", 5); }},
        {"gpib_query", "address INT_MIN", BENCHRIG_E_BAD_ADDRESS,
         [] { return query_expecting_empty(INT_MIN, "*IDN?", 5); }},
        {"gpib_query", "no instrument at the address", BENCHRIG_E_NO_LISTENER,
         [] { return query_expecting_empty(empty_address, "*IDN?", 5); }},
        {"gpib_query", "a command without reply", BENCHRIG_E_TIMEOUT,
         [] { return query_expecting_empty(supply, "*CLS", 4); }},

        {"jtag_set_debug", "level -1", BENCHRIG_E_BAD_ARGUMENT, [] { return jtag_set_debug(-1); }},
        {"jtag_set_debug", "level INT_MIN", BENCHRIG_E_BAD_ARGUMENT,
         [] { return jtag_set_debug(INT_MIN); }},

        {"jtag_set_clock", "0 Hz", BENCHRIG_E_BAD_ARGUMENT, [] { return jtag_set_clock(0); }},
        {"jtag_set_clock", "-1 Hz", BENCHRIG_E_BAD_ARGUMENT, [] { return jtag_set_clock(-1); }},
        {"jtag_set_clock", "INT_MIN Hz", BENCHRIG_E_BAD_ARGUMENT,
         [] { return jtag_set_clock(INT_MIN); }},
        {"jtag_set_clock", "457 Hz, below the slowest", BENCHRIG_E_BAD_ARGUMENT,
         [] { return jtag_set_clock(457); }},

        {"jtag_scan_ir", "null datain", BENCHRIG_E_NULL_POINTER,
         [] { return scan_expecting_error(jtag_scan_ir, 12, nullptr); }},
        {"jtag_scan_ir", "null dataout", BENCHRIG_E_NULL_POINTER,
         [] { return jtag_scan_ir(1, "1", nullptr); }},
        {"jtag_scan_dr", "null datain and dataout", BENCHRIG_E_NULL_POINTER,
         [] { return jtag_scan_dr(1, nullptr, nullptr); }},
        {"jtag_scan_ir", "chain length 0", BENCHRIG_E_BAD_LENGTH,
         [] { return scan_expecting_error(jtag_scan_ir, 0, ""); }},
        {"jtag_scan_dr", "chain length -1", BENCHRIG_E_BAD_LENGTH,
         [] { return scan_expecting_error(jtag_scan_dr, -1, "1"); }},
        {"jtag_scan_ir", "chain length INT_MIN", BENCHRIG_E_BAD_LENGTH,
         [] { return scan_expecting_error(jtag_scan_ir, INT_MIN, "1"); }},
        {"jtag_scan_dr", "chain length 1008, one past the most", BENCHRIG_E_BAD_LENGTH,
         [] {
             const std::string bits(1008, '0');
             return scan_expecting_error(jtag_scan_dr, 1008, bits.c_str());
         }},
        {"jtag_scan_ir", "chain length INT_MAX", BENCHRIG_E_BAD_LENGTH,
         [] { return scan_expecting_error(jtag_scan_ir, INT_MAX, "1"); }},
        {"jtag_scan_dr", "datain shorter than the chain", BENCHRIG_E_BAD_LENGTH,
         [] { return scan_expecting_error(jtag_scan_dr, 8, "0101"); }},
        {"jtag_scan_ir", "datain cut by a NUL inside the chain length", BENCHRIG_E_BAD_LENGTH,
         [] {
             const auto bits =
                 text_block(std::string_view("01\0"
                                             "01",
                                             5));
             return scan_expecting_error(jtag_scan_ir, 5, bits.data());
         }},
        {"jtag_scan_dr", "datain longer than the chain, unterminated past one more",
         BENCHRIG_E_BAD_LENGTH,
         [] {
             // chain_length + 1 characters and no NUL at all: the library
             // must read no further than that one character past the chain.
             const auto bits = std::vector<char>(9, '0');
             return scan_expecting_error(jtag_scan_dr, 8, bits.data());
         }},
        {"jtag_scan_ir", "a character other than 0 and 1", BENCHRIG_E_BAD_ARGUMENT,
         [] { return scan_expecting_error(jtag_scan_ir, 4, "01x1"); }},
        {"jtag_scan_dr", "a byte above 127", BENCHRIG_E_BAD_ARGUMENT,
         [] { return scan_expecting_error(jtag_scan_dr, 2, "0\xff"); }},

        {"read_parallel_port", "address 0", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_parallel_port(0); }},
        {"read_parallel_port", "address UINT_MAX", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_parallel_port(UINT_MAX); }},
        {"read_parallel_port", "0x10378, which does not wrap to 0x378", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_parallel_port(0x10378); }},
        {"read_parallel_port", "0x37B, past the port's registers", BENCHRIG_E_BAD_ADDRESS,
         [] { return read_parallel_port(0x37B); }},

        {"write_parallel_port", "value 256", BENCHRIG_E_BAD_ARGUMENT,
         [] { return write_parallel_port(0x378, 256); }},
        {"write_parallel_port", "value UINT_MAX", BENCHRIG_E_BAD_ARGUMENT,
         [] { return write_parallel_port(0x378, UINT_MAX); }},
        {"write_parallel_port", "a status register", BENCHRIG_E_BAD_ADDRESS,
         [] { return write_parallel_port(0x379, 0x12); }},
        {"write_parallel_port", "address UINT_MAX", BENCHRIG_E_BAD_ADDRESS,
         [] { return write_parallel_port(UINT_MAX, 0); }},

        {"parallel_port_scan", "null datain", BENCHRIG_E_NULL_POINTER,
         [] { return port_scan_untouched(2, 10, 3, nullptr, "xxxx"); }},
        {"parallel_port_scan", "null dataout", BENCHRIG_E_NULL_POINTER,
         [] { return parallel_port_scan(2, 10, 3, "1010", nullptr); }},
        {"parallel_port_scan", "null datain, bad pins", BENCHRIG_E_NULL_POINTER,
         [] { return parallel_port_scan(-1, -1, -1, nullptr, nullptr); }},
        {"parallel_port_scan", "si pin 0", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(0, 10, 3, "1", "x"); }},
        {"parallel_port_scan", "si pin INT_MIN", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(INT_MIN, 10, 3, "1", "x"); }},
        {"parallel_port_scan", "so pin INT_MAX", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(2, INT_MAX, 3, "1", "x"); }},
        {"parallel_port_scan", "clk pin 26", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(2, 10, 26, "1", "x"); }},
        {"parallel_port_scan", "clk pin 18, ground", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(2, 10, 18, "1", "x"); }},
        {"parallel_port_scan", "so pin 2, an output", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(3, 2, 4, "1", "x"); }},
        {"parallel_port_scan", "si pin 10, an input", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(10, 11, 3, "1", "x"); }},
        {"parallel_port_scan", "si and clk the same pin", BENCHRIG_E_BAD_PIN,
         [] { return port_scan_untouched(2, 10, 2, "1", "x"); }},
        {"parallel_port_scan", "a character other than 0 and 1", BENCHRIG_E_BAD_ARGUMENT,
         [] { return port_scan_untouched(2, 10, 3, "1021", "xxxx"); }},
        {"parallel_port_scan", "dataout shorter than datain", BENCHRIG_E_BAD_LENGTH,
         [] { return port_scan_untouched(2, 10, 3, "1011", "xxx"); }},
        {"parallel_port_scan", "an empty dataout", BENCHRIG_E_BAD_LENGTH,
         [] { return port_scan_untouched(2, 10, 3, "1", ""); }},

        {"VTXScanSetPin", "level 2", BENCHRIG_E_BAD_ARGUMENT, [] { return VTXScanSetPin(11, 2); }},
        {"VTXScanSetPin", "level -1", BENCHRIG_E_BAD_ARGUMENT,
         [] { return VTXScanSetPin(11, -1); }},
        {"VTXScanSetPin", "level INT_MIN, no such pin", BENCHRIG_E_BAD_ARGUMENT,
         [] { return VTXScanSetPin(UINT_MAX, INT_MIN); }},
        {"VTXScanSetPin", "pin 0", BENCHRIG_E_BAD_PIN, [] { return VTXScanSetPin(0, 1); }},
        {"VTXScanSetPin", "pin UINT_MAX", BENCHRIG_E_BAD_PIN,
         [] { return VTXScanSetPin(UINT_MAX, 1); }},
        {"VTXScanSetPin", "an input-only pin", BENCHRIG_E_BAD_PIN,
         [] { return VTXScanSetPin(1, 1); }},

        {"VTXScanGetPin", "null level", 0, [] { return VTXScanGetPin(1, nullptr); }},
        {"VTXScanGetPin", "null level, no such pin", 0,
         [] { return VTXScanGetPin(UINT_MAX, nullptr); }},
        {"VTXScanGetPin", "pin 0", 0, [] { return get_pin_untouched(0); }},
        {"VTXScanGetPin", "pin 9, between the inputs and the outputs", 0,
         [] { return get_pin_untouched(9); }},
        {"VTXScanGetPin", "pin UINT_MAX", 0, [] { return get_pin_untouched(UINT_MAX); }},

        {"VTXScanSetWaitTime", "-1 us", BENCHRIG_E_BAD_ARGUMENT,
         [] { return VTXScanSetWaitTime(-1); }},
        {"VTXScanSetWaitTime", "INT_MIN us", BENCHRIG_E_BAD_ARGUMENT,
         [] { return VTXScanSetWaitTime(INT_MIN); }},
    };
    return rows;
}

// Calls the library got right, after the bad ones: it still works.
void expect_bench_works() {
    EXPECT_EQ(benchrig_test::reply_to(supply, "*IDN?"), "Benchrig,PS-3005,SIM0001,1.0");
    EXPECT_EQ(jtag_reset(), BENCHRIG_OK);
    EXPECT_EQ(benchrig_test::scan_ir(std::string(benchrig_test::ir_length, '1')).result,
              benchrig_test::ir_length);
    EXPECT_EQ(read_parallel_port(BENCHRIG_PPORT_LPT3 + 1), 0x78);  // nothing on it: pull-ups
    signed char level = -1;
    EXPECT_EQ(VTXScanGetPin(6, &level), 1);  // IN5, unwired
    EXPECT_EQ(level, 1);
}

class BadInputs : public benchrig_test::SimulatedBench {
  protected:
    void SetUp() override {
        SimulatedBench::SetUp();
        // A failed transfer's timeout then costs nothing.
        ASSERT_EQ(set_gpib_timeout(0), BENCHRIG_OK);
        ASSERT_EQ(jtag_set_debug(0), BENCHRIG_OK);
        ASSERT_EQ(VTXScanSetWaitTime(0), BENCHRIG_OK);
        ASSERT_EQ(jtag_reset(), BENCHRIG_OK);
    }
    void TearDown() override {
        set_debug_gpib(0);
        jtag_set_debug(0);
        set_gpib_timeout(benchrig_test::short_timeout_ms);
    }
};

TEST_F(BadInputs, EveryFunctionHasRowsAndEachRowItsResult) {
    std::set<std::string> functions;
    for (const BadInput& row : bad_inputs()) {
        SCOPED_TRACE(std::string(row.function) + ", " + row.input);
        EXPECT_EQ(row.call(), row.expected);
        functions.insert(row.function);
    }
    // jtag_reset takes nothing a caller could get wrong.
    EXPECT_EQ(jtag_reset(), BENCHRIG_OK);
    EXPECT_EQ(functions.size(), 15u);
    expect_bench_works();
}

TEST_F(BadInputs, WithDebugOutputOnEveryRowGivesItsResultAndIsPrinted) {
    std::string printed;
    ASSERT_EQ(set_debug_gpib(1), BENCHRIG_OK);
    printed = benchrig_test::printed_with_debug(jtag_set_debug, 1, [&] {
        for (const BadInput& row : bad_inputs()) {
            SCOPED_TRACE(std::string(row.function) + ", " + row.input);
            // The debug settings themselves are refused with debugging on.
            EXPECT_EQ(row.call(), row.expected);
            set_debug_gpib(1);
            jtag_set_debug(1);
        }
    });
    set_debug_gpib(0);
    EXPECT_NE(printed.find("gpib: "), std::string::npos);
    EXPECT_NE(printed.find("jtag: "), std::string::npos);
    EXPECT_NE(printed.find("pport: "), std::string::npos);
    expect_bench_works();
}

TEST_F(BadInputs, TheCommandLengthIsReadNotItsNul) {
    // Five bytes and no NUL: the library reads exactly `length` of them.
    const std::vector<char> command = {'*', 'I', 'D', 'N', '?'};
    auto reply = block(BENCHRIG_GPIB_REPLY_CAPACITY);
    EXPECT_EQ(gpib_query(supply, command.data(), 5, reply.data()), 28);
    EXPECT_EQ(text_in(reply), "Benchrig,PS-3005,SIM0001,1.0");
    EXPECT_EQ(gpib_write(supply, command.data(), 0), 0);
}

}  // namespace
