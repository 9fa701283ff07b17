// Trace lines: the escaping of strings, the line grammar written and read
// back, and the lines the reader refuses.
#include "trace/trace_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchrig_test {
namespace {

using benchrig::CallId;
using benchrig::CallRecord;
using benchrig::parse_trace_line;
using benchrig::trace_line;
using benchrig::TraceOutput;
using benchrig::TraceValue;

constexpr const char* stamp = "2026-12-22T16:30:01.123456Z";

TraceValue number(std::int64_t value) { return TraceValue::of_number(value); }
TraceValue bytes(std::string_view value) { return TraceValue::of_bytes(value); }

CallRecord write_of(std::string_view command) {
    return {CallId::gpib_write,
            {number(5), bytes(command), number(static_cast<std::int64_t>(command.size()))},
            static_cast<int>(command.size()),
            {}};
}

// The quoted command of a gpib_write line.
std::string quoted_command(const std::string& line) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    return line.substr(open + 1, close - open - 1);
}

struct EscapeCase {
    unsigned char byte;
    std::string shown;
};

TEST(TraceEscaping, EachKindOfByteIsShownItsOwnWay) {
    const std::vector<EscapeCase> cases = {
        {'A', "A"},      {' ', " "},      {'~', "~"},      {'"', "\\\""},   {'\\', "\\\\"},
        {'\n', "\\n"},   {'\r', "\\r"},   {'\t', "\\t"},   {0x00, "\\x00"}, {0x1f, "\\x1f"},
        {0x7f, "\\x7f"}, {0x80, "\\x80"}, {0xab, "\\xab"}, {0xff, "\\xff"},
    };
    for (const EscapeCase& c : cases) {
        const std::string command(1, static_cast<char>(c.byte));
        EXPECT_EQ(quoted_command(trace_line(stamp, write_of(command))), c.shown)
            << "byte " << int(c.byte);
    }
}

TEST(TraceEscaping, EveryByteIsPrintableOnTheLineAndReadsBackTheSame) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        all += one;
        const std::string line = trace_line(stamp, write_of(one));
        for (const char c : line) {
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << byte << " left raw in " << line;
        }
        const auto parsed = parse_trace_line(line);
        ASSERT_TRUE(parsed.record) << line << ": " << parsed.error;
        EXPECT_EQ(*parsed.record, write_of(one)) << line;
    }
    const auto parsed = parse_trace_line(trace_line(stamp, write_of(all)));
    ASSERT_TRUE(parsed.record) << parsed.error;
    EXPECT_EQ(parsed.record->arguments[1].bytes, all);
}

struct LineCase {
    CallRecord record;
    std::string text;  // the line after its timestamp
};

// One line of each shape of call, with NULL, empty strings and the ends of
// the integer ranges.
std::vector<LineCase> line_cases() {
    const TraceValue out = TraceValue::out_buffer();
    const TraceValue null = TraceValue::null_pointer();
    return {
        {{CallId::jtag_reset, {}, 0, {}}, "jtag_reset() = 0"},
        {{CallId::set_debug_gpib, {number(-2147483648LL)}, -3, {}},
         "set_debug_gpib(-2147483648) = -3"},
        {{CallId::read_parallel_port, {number(4294967295LL)}, -4, {}},
         "read_parallel_port(4294967295) = -4"},
        {{CallId::write_parallel_port, {number(888), number(255)}, 0, {}},
         "write_parallel_port(888, 255) = 0"},
        {{CallId::gpib_write, {number(5), bytes("VOLT 3.3"), number(8)}, 8, {}},
         "gpib_write(5, \"VOLT 3.3\", 8) = 8"},
        {{CallId::gpib_write, {number(5), bytes(""), number(0)}, 0, {}},
         "gpib_write(5, \"\", 0) = 0"},
        {{CallId::gpib_write, {number(5), bytes(""), number(-1)}, -2, {}},
         "gpib_write(5, \"\", -1) = -2"},
        {{CallId::gpib_write, {number(5), null, number(3)}, -1, {}}, "gpib_write(5, NULL, 3) = -1"},
        {{CallId::gpib_query,
          {number(5), bytes("*IDN?\n"), number(6), out},
          28,
          {{3, bytes("Benchrig,PS-3005,SIM0001,1.0")}}},
         "gpib_query(5, \"*IDN?\\n\", 6, out) = 28 reply=\"Benchrig,PS-3005,SIM0001,1.0\""},
        {{CallId::gpib_read, {number(7), out}, -5, {{1, bytes("")}}},
         "gpib_read(7, out) = -5 reply=\"\""},
        {{CallId::gpib_read, {number(7), null}, -1, {}}, "gpib_read(7, NULL) = -1"},
        {{CallId::jtag_scan_ir,
          {number(12), bytes("111111111111"), out},
          12,
          {{2, bytes("000100001001")}}},
         "jtag_scan_ir(12, \"111111111111\", out) = 12 dataout=\"000100001001\""},
        {{CallId::jtag_scan_dr, {number(2), null, out}, -1, {{2, bytes("ERROR: datain is null")}}},
         "jtag_scan_dr(2, NULL, out) = -1 dataout=\"ERROR: datain is null\""},
        {{CallId::parallel_port_scan,
          {number(2), number(10), number(3), bytes("1011"), bytes("xxxxx")},
          4,
          {{4, bytes("0000x")}}},
         "parallel_port_scan(2, 10, 3, \"1011\", \"xxxxx\") = 4 dataout=\"0000x\""},
        {{CallId::VTXScanGetPin, {number(1), out}, 1, {{1, number(1)}}},
         "VTXScanGetPin(1, out) = 1 level=1"},
        {{CallId::VTXScanGetPin, {number(99), out}, 0, {}}, "VTXScanGetPin(99, out) = 0"},
        {{CallId::VTXScanSetPin, {number(11), number(1)}, 0, {}}, "VTXScanSetPin(11, 1) = 0"},
    };
}

TEST(TraceLine, EachShapeOfCallIsWrittenAsTheGrammarSays) {
    for (const LineCase& c : line_cases()) {
        EXPECT_EQ(trace_line(stamp, c.record), std::string(stamp) + " " + c.text);
    }
}

TEST(TraceLine, EachShapeOfCallReadsBackAsItWasWritten) {
    for (const LineCase& c : line_cases()) {
        const auto parsed = parse_trace_line(std::string(stamp) + " " + c.text);
        ASSERT_TRUE(parsed.record) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.record, c.record) << c.text;
    }
}

struct RefusedCase {
    std::string line;
    std::string error;
};

TEST(TraceLine, LinesThatAreNotCallsAreRefusedWithTheReason) {
    const std::string at = std::string(stamp) + " ";
    const std::vector<RefusedCase> cases = {
        {"jtag_reset() = 0", "the line does not start with a timestamp"},
        {"2026-12-22 16:30:01 jtag_reset() = 0", "the line does not start with a timestamp"},
        {at + "jtag_rest() = 0", "unknown function \"jtag_rest\""},
        {at + "jtag_reset = 0", "no \"(\" after the function name"},
        {at + "jtag_reset()", "no \" = \" and result after the call"},
        {at + "jtag_reset() = ", "the result is not an int"},
        {at + "jtag_reset() = 2147483648", "the result is not an int"},
        {at + "jtag_reset() = 0 ", "unknown output \"\""},
        {at + "jtag_set_clock(1000000,5) = 0", "arguments are not separated by \", \""},
        {at + "jtag_set_clock(1000000, 5) = 0", "jtag_set_clock takes 1 arguments, the line has 2"},
        {at + "jtag_set_clock(fast) = 0", "an argument is not a number, a string, NULL or out"},
        {at + "jtag_set_clock(\"1\") = 0", "argument 1 (clock_hz) is not a number"},
        {at + "jtag_set_clock(2147483648) = 0", "argument 1 (clock_hz) is out of range"},
        {at + "read_parallel_port(-1) = 0", "argument 1 (address) is out of range"},
        {at + "gpib_read(5, \"x\") = 0", "argument 2 (reply) is not out or NULL"},
        {at + "gpib_write(5, out, 0) = 0", "argument 2 (command) is not a string or NULL"},
        {at + "gpib_write(5, \"abc\", 4) = 4",
         "argument 2 (command) has 3 bytes where the length counts 4"},
        {at + "gpib_write(5, \"a\\qb\", 3) = 3", "a string holds an unknown escape"},
        {at + "gpib_write(5, \"a\\x4\", 2) = 2", "a string holds an unknown escape"},
        {at + "gpib_write(5, \"a\tb\", 3) = 3", "a string holds an unescaped byte"},
        {at + "gpib_write(5, \"abc", "a string has no closing quote"},
        {at + "gpib_read(5, out) = 3 reply=\"abc", "a string has no closing quote"},
        {at + "gpib_read(5, out) = 3 answer=\"abc\"", "unknown output \"answer\""},
        {at + "gpib_read(5, out) = 3 address=5", "unknown output \"address\""},
        {at + "gpib_read(5, out) = 0 reply=\"\" reply=\"\"", "output reply given twice"},
        {at + "gpib_read(5, NULL) = 0 reply=\"\"", "output reply of a NULL argument"},
        {at + "gpib_read(5, out) = 0 reply=0", "output reply is not a string"},
        {at + "gpib_read(5, out) = 0 reply=", "output reply has no value"},
        {at + "gpib_read(5, out) = 1024 reply=\"" + std::string(1024, 'a') + "\"",
         "output reply is longer than its buffer"},
        {at + "jtag_scan_dr(1, \"1\", out) = 1 dataout=\"" + std::string(1008, '1') + "\"",
         "output dataout is longer than its buffer"},
        {at + "parallel_port_scan(2, 10, 3, \"1\", \"xx\") = 1 dataout=\"0\"",
         "output dataout does not keep the length of the string given"},
        {at + "VTXScanGetPin(1, out) = 1 level=128",
         "output level is not a number from -128 to 127"},
    };
    for (const RefusedCase& c : cases) {
        const auto parsed = parse_trace_line(c.line);
        EXPECT_FALSE(parsed.record) << c.line;
        EXPECT_EQ(parsed.error, c.error) << c.line;
    }
}

TEST(TraceLine, LongestOutputsThatFitTheirBuffersAreRead) {
    const std::string at = std::string(stamp) + " ";
    for (const std::string& line :
         {at + "gpib_read(5, out) = 1023 reply=\"" + std::string(1023, 'a') + "\"",
          at + "jtag_scan_dr(1, \"1\", out) = 1 dataout=\"" + std::string(1007, '1') + "\"",
          at + "VTXScanGetPin(1, out) = 1 level=-128"}) {
        EXPECT_TRUE(parse_trace_line(line).record) << parse_trace_line(line).error;
    }
}

TEST(TraceTimestamp, IsUtcWithSixDigitsOfMicroseconds) {
    using namespace std::chrono;
    const sys_days day = year{2026} / December / 22;
    const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000000Z"},
        {system_clock::time_point{microseconds{1}}, "1970-01-01T00:00:00.000001Z"},
        {day + hours{16} + minutes{30} + seconds{1} + microseconds{123456},
         "2026-12-22T16:30:01.123456Z"},
        {day + hours{23} + minutes{59} + seconds{59} + microseconds{999999},
         "2026-12-22T23:59:59.999999Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(benchrig::utc_timestamp(time), text);
}

}  // namespace
}  // namespace benchrig_test
