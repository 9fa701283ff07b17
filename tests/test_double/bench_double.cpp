// The test double of the instrument library: records every call exactly as
// the callee received it and answers what the test has set.
//
// It stands in for the library in the modules' tests only (loaded through
// LD_LIBRARY_PATH), so it runs in one test thread and takes no lock.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The library's interface and the control functions are this library's
// exports; everything else stays hidden.
#pragma GCC visibility push(default)
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include "bench_double_control.h"
#pragma GCC visibility pop

#include "functions/library_functions.hpp"

namespace {

// The sixteen functions of the library, each with a settable result.
#define BENCH_DOUBLE_FUNCTION_NAME(name, ...) #name,
constexpr std::string_view function_names[] = {
    BENCHRIG_LIBRARY_FUNCTIONS(BENCH_DOUBLE_FUNCTION_NAME)};
#undef BENCH_DOUBLE_FUNCTION_NAME

std::optional<std::size_t> function_index(std::string_view name) {
    const auto found = std::find(std::begin(function_names), std::end(function_names), name);
    if (found == std::end(function_names)) return std::nullopt;
    return static_cast<std::size_t>(found - std::begin(function_names));
}

// A lone NUL: the empty text that a library leaves when it has nothing.
const std::string empty_text(1, '\0');

struct Answers {
    std::array<int, std::size(function_names)> results{};
    std::string reply = empty_text;
    std::string scan_out = empty_text;
    signed char level = 0;
};

struct Double {
    Answers answers;
    std::string log;
    int calls = 0;
};

Double& the_double() {
    static Double instance;
    return instance;
}

// Decodes hex digits into bytes; nothing for an odd count or a non-digit.
std::optional<std::string> decode_hex(const char* hex, std::size_t capacity) {
    if (hex == nullptr) return std::nullopt;
    const std::string_view digits(hex);
    if (digits.size() % 2 != 0 || digits.size() / 2 > capacity) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = nibble(digits[i]);
        const int low = nibble(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// One log line under construction; result() files it and gives the answer.
class Call {
  public:
    explicit Call(std::string_view function) : function_(function), line_(function) {}

    Call& integer(std::string_view key, long long value) {
        return field(key, std::to_string(value));
    }

    Call& pointer(std::string_view key, const void* address) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", address);
        return field(std::string(key) + "_ptr", text);
    }

    Call& string(std::string_view key, const char* text) {
        pointer(key, text);
        if (text == nullptr) return field(key, "null");
        std::string quoted = "\"";
        for (const char* p = text; *p != '\0'; ++p) {
            const auto byte = static_cast<unsigned char>(*p);
            if (byte > 0x20 && byte < 0x7f && byte != '\\' && byte != '"') {
                quoted.push_back(static_cast<char>(byte));
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                quoted += escaped;
            }
        }
        quoted.push_back('"');
        return field(key, quoted);
    }

    int result() {
        Double& d = the_double();
        const int value = d.answers.results[*function_index(function_)];
        d.log += line_ + " result=" + std::to_string(value) + "\n";
        ++d.calls;
        return value;
    }

  private:
    Call& field(std::string_view key, std::string_view value) {
        line_ += ' ';
        line_ += key;
        line_ += '=';
        line_ += value;
        return *this;
    }

    std::string_view function_;
    std::string line_;
};

// Writes the set bytes into a caller's buffer, raw and at most capacity.
void fill(char* buffer, const std::string& bytes, std::size_t capacity) {
    if (buffer != nullptr) std::memcpy(buffer, bytes.data(), std::min(bytes.size(), capacity));
}

}  // namespace

// The instrument library's functions.

int set_debug_gpib(int level) { return Call("set_debug_gpib").integer("level", level).result(); }

int set_gpib_timeout(int timeout_ms) {
    return Call("set_gpib_timeout").integer("timeout_ms", timeout_ms).result();
}

int gpib_write(int address, const char* command, int length) {
    return Call("gpib_write")
        .integer("address", address)
        .string("command", command)
        .integer("length", length)
        .result();
}

int gpib_read(int address, char* reply) {
    fill(reply, the_double().answers.reply, BENCHRIG_GPIB_REPLY_CAPACITY);
    return Call("gpib_read").integer("address", address).pointer("reply", reply).result();
}

int gpib_query(int address, const char* command, int length, char* reply) {
    // The command is recorded before the reply overwrites anything.
    Call call("gpib_query");
    call.integer("address", address).string("command", command).integer("length", length);
    call.pointer("reply", reply);
    fill(reply, the_double().answers.reply, BENCHRIG_GPIB_REPLY_CAPACITY);
    return call.result();
}

int jtag_set_debug(int level) { return Call("jtag_set_debug").integer("level", level).result(); }

int jtag_reset(void) { return Call("jtag_reset").result(); }

int jtag_set_clock(int clock_hz) {
    return Call("jtag_set_clock").integer("clock_hz", clock_hz).result();
}

namespace {
int jtag_scan(const char* function, int chain_length, const char* datain, char* dataout) {
    Call call(function);
    call.integer("chain_length", chain_length).string("datain", datain).pointer("dataout", dataout);
    fill(dataout, the_double().answers.scan_out, BENCHRIG_JTAG_SCAN_CAPACITY);
    return call.result();
}
}  // namespace

int jtag_scan_ir(int chain_length, const char* datain, char* dataout) {
    return jtag_scan("jtag_scan_ir", chain_length, datain, dataout);
}

int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return jtag_scan("jtag_scan_dr", chain_length, datain, dataout);
}

int read_parallel_port(unsigned int address) {
    return Call("read_parallel_port").integer("address", address).result();
}

int write_parallel_port(unsigned int address, unsigned int value) {
    return Call("write_parallel_port").integer("address", address).integer("value", value).result();
}

int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char* datain, char* dataout) {
    // dataout is the caller's own string: its text on entry is recorded, and
    // the scan-out goes over it within that text's length, never past it.
    Call call("parallel_port_scan");
    call.integer("si_pin", si_pin).integer("so_pin", so_pin).integer("clk_pin", clk_pin);
    call.string("datain", datain).string("dataout", dataout);
    if (dataout != nullptr) fill(dataout, the_double().answers.scan_out, std::strlen(dataout));
    return call.result();
}

int VTXScanSetPin(unsigned int pin, int level) {
    return Call("VTXScanSetPin").integer("pin", pin).integer("level", level).result();
}

int VTXScanGetPin(unsigned int pin, signed char* level) {
    if (level != nullptr) *level = the_double().answers.level;
    return Call("VTXScanGetPin").integer("pin", pin).pointer("level", level).result();
}

int VTXScanSetWaitTime(int wait_us) {
    return Call("VTXScanSetWaitTime").integer("wait_us", wait_us).result();
}

// The control functions.

void bench_double_reset(void) { the_double() = Double{}; }

int bench_double_set_result(const char* function, int value) {
    const auto index = function_index(function == nullptr ? "" : function);
    if (!index) return 0;
    the_double().answers.results[*index] = value;
    return 1;
}

int bench_double_result(const char* function) {
    const auto index = function_index(function == nullptr ? "" : function);
    return index ? the_double().answers.results[*index] : 0;
}

int bench_double_set_reply_hex(const char* hex) {
    auto bytes = decode_hex(hex, BENCHRIG_GPIB_REPLY_CAPACITY);
    if (!bytes) return -1;
    the_double().answers.reply = std::move(*bytes);
    return static_cast<int>(the_double().answers.reply.size());
}

int bench_double_set_scan_out_hex(const char* hex) {
    auto bytes = decode_hex(hex, BENCHRIG_JTAG_SCAN_CAPACITY);
    if (!bytes) return -1;
    the_double().answers.scan_out = std::move(*bytes);
    return static_cast<int>(the_double().answers.scan_out.size());
}

void bench_double_set_level(int level) {
    the_double().answers.level = static_cast<signed char>(level);
}

const char* bench_double_log(void) { return the_double().log.c_str(); }

int bench_double_call_count(void) { return the_double().calls; }
