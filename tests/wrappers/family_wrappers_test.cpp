// The JTAG, parallel-port and scan-pin wrapper functions, called directly,
// against a fake of those library functions that records what reaches it.
//
// Build with -fsanitize=address to make the full-buffer scan cases prove that
// the scan wrappers lend the whole 1008 bytes and read nothing beyond them.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument/wrappers.h"
#include "wrapper_test_support.hpp"

using namespace std::string_literals;
using wrapper_test::bytes_of;
using wrapper_test::Returned;

namespace {

// Sets the edge cases of the scan test: the longest text that fits with its NUL is one byte
// shorter than this.
constexpr std::size_t scan_capacity = BENCHRIG_JTAG_SCAN_CAPACITY;

// One call that reached the fake: its integer arguments as the library took
// them, and its pointers.
struct LibraryCall {
    std::string function;
    std::vector<long long> integers;
    // Only the address is kept, not the text, so a test can tell a lent string from a copy of it.
    // It may be compared after the call, but read only while the caller's string still lives.
    const char* datain = nullptr;
    void* out = nullptr;  // scan-out buffer, dataout string or level byte
};

// Both halves of the fake: a test sets result, scan_out and level before calling a wrapper, then
// reads from calls what arrived. Assigning a fresh FakeLibrary{} clears both halves at once.
struct FakeLibrary {
    std::vector<LibraryCall> calls;
    int result = 0;
    // Written over the scan-out buffer byte for byte; nothing when empty.
    std::optional<std::string> scan_out;
    signed char level = 0;  // written through the level pointer, even on failure

    // Files the call and hands back the preset result, so a fake function can record and answer in
    // one return statement.
    int record(LibraryCall call) {
        calls.push_back(std::move(call));
        return result;
    }
};

FakeLibrary fake;

int scan(const char* function, int chain_length, const char* datain, char* dataout) {
    // Copies exactly the preset bytes and adds no NUL, so a case that wants one must hold it. A
    // preset longer than scan_capacity would overrun the wrapper's buffer; an absent one leaves
    // that buffer as the wrapper prepared it.
    if (fake.scan_out) std::memcpy(dataout, fake.scan_out->data(), fake.scan_out->size());
    return fake.record({function, {chain_length}, datain, dataout});
}

}  // namespace

// These definitions must stay outside the unnamed namespace: inside it they would be separate
// functions with internal linkage, and the wrappers' calls would not arrive here.
int jtag_set_debug(int level) { return fake.record({"jtag_set_debug", {level}}); }
int jtag_reset(void) { return fake.record({"jtag_reset", {}}); }
int jtag_set_clock(int clock_hz) { return fake.record({"jtag_set_clock", {clock_hz}}); }
int jtag_scan_ir(int chain_length, const char* datain, char* dataout) {
    return scan("jtag_scan_ir", chain_length, datain, dataout);
}
int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return scan("jtag_scan_dr", chain_length, datain, dataout);
}
int read_parallel_port(unsigned int address) {
    return fake.record({"read_parallel_port", {address}});
}
int write_parallel_port(unsigned int address, unsigned int value) {
    return fake.record({"write_parallel_port", {address, value}});
}
int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char* datain, char* dataout) {
    // Leaves the dataout text alone; only its address is recorded.
    return fake.record({"parallel_port_scan", {si_pin, so_pin, clk_pin}, datain, dataout});
}
int VTXScanSetPin(unsigned int pin, int level) {
    // Each argument widens to long long by its own type, so pin 0xFFFFFFFF is stored as 4294967295
    // while level -1 stays -1.
    return fake.record({"VTXScanSetPin", {pin, level}});
}
int VTXScanGetPin(unsigned int pin, signed char* level) {
    *level = fake.level;
    // The nullptr fills the datain place, so that the level pointer lands in out.
    return fake.record({"VTXScanGetPin", {pin}, nullptr, level});
}
int VTXScanSetWaitTime(int wait_us) { return fake.record({"VTXScanSetWaitTime", {wait_us}}); }

namespace {

class FamilyWrapper : public ::testing::Test {
  protected:
    // The fake is one global shared by the tests, so a result or level left by one test would
    // otherwise leak into the next.
    void SetUp() override { fake = FakeLibrary{}; }
};

// The one call that `body` made, for comparison.
template <typename Body>
LibraryCall only_call(Body body) {
    // Drops only the recorded calls; a result or level that the test has set stays in force.
    fake.calls.clear();
    body();
    EXPECT_EQ(fake.calls.size(), 1u);
    // EXPECT lets the function go on after a wrong count, so the empty case needs a value of its
    // own: front() on an empty vector is undefined.
    return fake.calls.empty() ? LibraryCall{} : fake.calls.front();
}

TEST_F(FamilyWrapper, IntegersReachTheLibraryAsItTakesThem) {
    // A direct caller's wider values, cut to the wrappers' parameter types
    // the way any caller's code cuts them.
    const unsigned int wide_byte = 511;
    // Cut to eight signed bits, 255 becomes -1; 511 above, cut to eight unsigned bits, becomes 255
    // (511 - 256).
    const int wide_level = 255;
    char dataout[] = "xx";
    struct Case {
        const char* what;
        std::function<void()> call;
        // long long holds both the full unsigned 32-bit range and negative values, so a wrong sign
        // extension shows as a different number.
        std::vector<long long> expected;
    };
    const Case cases[] = {
        {"jtag_set_debug", [] { perl_jtag_set_debug(-2); }, {-2}},
        {"jtag_set_clock", [] { perl_jtag_set_clock(INT32_MIN); }, {INT32_MIN}},
        {"read_parallel_port keeps all 32 bits",
         [] { perl_read_parallel_port(0xFFFFFFFFu); },
         {0xFFFFFFFFLL}},
        {"write_parallel_port zero-extends the low 8 bits",
         [&] { perl_write_parallel_port(65536, static_cast<std::uint8_t>(wide_byte)); },
         {65536, 255}},
        {"VTXScanSetPin sign-extends the 8-bit level",
         [&] { perl_VTXScanSetPin(0xFFFFFFFFu, static_cast<std::int8_t>(wide_level)); },
         {0xFFFFFFFFLL, -1}},
        {"VTXScanSetPin passes 1 as 1", [] { perl_VTXScanSetPin(3, 1); }, {3, 1}},
        {"VTXScanSetWaitTime", [] { perl_VTXScanSetWaitTime(-1); }, {-1}},
        {"parallel_port_scan pins",
         [&] { perl_parallel_port_scan(2, -1, INT32_MAX, "01", dataout); },
         {2, -1, INT32_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(only_call(c.call).integers, c.expected);
    }
}

TEST_F(FamilyWrapper, IntegerResultsComeBackUnchanged) {
    // 0x1FF needs nine bits, so a result squeezed through a byte would come back as 255 or -1
    // instead of 511.
    for (const int result : {0, -1, INT32_MIN, INT32_MAX, 0x1FF}) {
        SCOPED_TRACE(result);
        fake.result = result;
        EXPECT_EQ(perl_jtag_reset(), result);
        EXPECT_EQ(perl_jtag_set_clock(1000), result);
        EXPECT_EQ(perl_read_parallel_port(0x378), result);
        EXPECT_EQ(perl_VTXScanSetPin(1, 0), result);
        char out[] = "0";
        EXPECT_EQ(perl_parallel_port_scan(2, 10, 3, "1", out), result);
    }
}

TEST_F(FamilyWrapper, ParallelPortScanLendsTheCallersOwnStrings) {
    const char datain[] = "1011";
    char dataout[] = "0000";
    const LibraryCall call = only_call([&] { perl_parallel_port_scan(2, 10, 3, datain, dataout); });
    // Compares addresses, not text: an equal copy of the string would fail here.
    EXPECT_EQ(call.datain, datain);
    EXPECT_EQ(call.out, dataout);
}

TEST_F(FamilyWrapper, GetPinGivesMinusOneOnFailureElseTheLevelAsSigned) {
    struct Case {
        int result;
        signed char level;
        std::int32_t expected;
    };
    // Only result 0 counts as failure; -3 is a success like 1 or 7. The row {0, 1, -1} catches a
    // wrapper that hands on the level after a failed call. A level of -1 on success gives the same
    // -1 as a failure, so that value alone cannot tell them apart.
    const Case cases[] = {
        {0, 1, -1}, {0, 0, -1}, {1, 0, 0},       {1, 1, 1},
        {7, 1, 1},  {-3, 0, 0}, {1, -128, -128}, {1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.level));
        fake.result = c.result;
        fake.level = c.level;
        EXPECT_EQ(perl_VTXScanGetPin(4), c.expected);
        // Calls pile up over the loop, so the newest entry is the one to check. The level pointer
        // is only tested for null, since what it pointed to may be gone once the wrapper has
        // returned.
        ASSERT_NE(fake.calls.back().out, nullptr);
        EXPECT_EQ(fake.calls.back().integers, std::vector<long long>{4});
    }
}

// Pairs a wrapper with the library function it must reach, so that two wrappers wired to each
// other's function would be noticed.
struct ScanWrapper {
    const char* library_function;
    SV* (*call)(std::int32_t, const char*);
};

constexpr ScanWrapper scan_wrappers[] = {
    {"jtag_scan_ir", perl_jtag_scan_ir},
    {"jtag_scan_dr", perl_jtag_scan_dr},
};

TEST_F(FamilyWrapper, ScanOutIsANewByteStringNeverReadPastItsBuffer) {
    struct Case {
        const char* what;
        std::optional<std::string> written;
        std::string expected;
    };
    // The s suffix keeps embedded NULs, so "0110\0"s is five bytes. The split literal stops \0 and
    // the following 10 from being read as the single octal escape \010. In the last two rows 1007
    // digits plus a NUL come back whole, while 1008 digits without a NUL lose the last one.
    const Case cases[] = {
        {"scan-out", "0110\0"s, "0110"},
        {"nothing written", std::nullopt, ""},
        {"cut at the first NUL",
         "01\0"
         "10\0"s,
         "01"},
        {"error text with format sequences", "ERROR: 100% %s %n\0"s, "ERROR: 100% %s %n"},
        {"full buffer", std::string(scan_capacity - 1, '1') + '\0',
         std::string(scan_capacity - 1, '1')},
        {"no NUL in the buffer", std::string(scan_capacity, '0'),
         std::string(scan_capacity - 1, '0')},
    };
    const char datain[] = "1010";
    for (const ScanWrapper& wrapper : scan_wrappers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(wrapper.library_function) + ": " + c.what);
            // A fresh fake for each case, so that calls[0] below belongs to this wrapper call.
            fake = FakeLibrary{};
            fake.scan_out = c.written;
            fake.result = -1;  // ignored
            wrapper_test::soil_stack();
            const Returned scanned{wrapper.call(-5, datain)};
            ASSERT_EQ(fake.calls.size(), 1u);
            EXPECT_EQ(fake.calls[0].function, wrapper.library_function);
            EXPECT_EQ(fake.calls[0].integers, std::vector<long long>{-5});
            EXPECT_EQ(fake.calls[0].datain, datain);
            ASSERT_NE(scanned.sv, nullptr);
            // One reference and no TEMP flag mean that the caller owns the scalar. A mortal one
            // would also be released by perl itself, a second time after the caller's own release.
            EXPECT_EQ(SvREFCNT(scanned.sv), 1u);
            EXPECT_FALSE(SvTEMP(scanned.sv));
            EXPECT_FALSE(SvUTF8(scanned.sv));
            EXPECT_EQ(bytes_of(scanned.sv), c.expected);
        }
    }
}

}  // namespace
