// SCPI commands executed by the default bench's instruments, through the
// library's GPIB entry points: the input goes as one write to each
// instrument, whose replies are then read, then once more as a query. Every
// reply must fit its buffer and say what it returned, the error queue must
// read back as SCPI errors, and the supply's settings must stay within their
// limits, as a refused setting is never clamped.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "fuzz_check.hpp"

namespace {

constexpr int instruments[] = {BENCHRIG_SIM_SUPPLY_ADDRESS, BENCHRIG_SIM_METER_ADDRESS};
// More than a full error queue, so draining it always reaches "No error".
constexpr int most_errors = 64;
// Each message of a transfer queues at most one response.
constexpr int most_replies = 4096;

using Reply = char[BENCHRIG_GPIB_REPLY_CAPACITY];

void check_reply(int result, const Reply& reply) {
    const std::size_t length = strnlen(reply, sizeof reply);
    FUZZ_CHECK(length < sizeof reply, "the reply is NUL-terminated within its capacity");
    if (result >= 0) {
        FUZZ_CHECK(static_cast<std::size_t>(result) == length, "the result is the reply's length");
    } else {
        FUZZ_CHECK(result == BENCHRIG_E_TIMEOUT, "a read from an instrument can only time out");
        FUZZ_CHECK(length == 0, "a failed read leaves an empty reply");
    }
}

std::string query(int address, std::string_view command) {
    Reply reply;
    const int result = gpib_query(address, command.data(), static_cast<int>(command.size()), reply);
    check_reply(result, reply);
    FUZZ_CHECK(result >= 0, "a query the instrument knows is answered");
    return reply;
}

double number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    FUZZ_CHECK(error == std::errc() && end == text.data() + text.size(), "a number is replied");
    return value;
}

void drain_errors(int address) {
    for (int i = 0; i < most_errors; ++i) {
        const std::string error = query(address, "SYST:ERR?");
        const std::size_t comma = error.find(',');
        FUZZ_CHECK(comma != std::string::npos && error.size() > comma + 2 &&
                       error[comma + 1] == '"' && error.back() == '"',
                   "an error reads as <code>,\"<text>\"");
        const double code = number(std::string_view(error).substr(0, comma));
        FUZZ_CHECK(code <= 0, "error codes are negative");
        if (code == 0) return;
    }
    FUZZ_CHECK(false, "the error queue empties");
}

// The settings an input may have changed, back to power-on.
void reset(int address) {
    constexpr std::string_view clear = "*RST;*CLS;*ESE 0;*SRE 0";
    FUZZ_CHECK(gpib_write(address, clear.data(), static_cast<int>(clear.size())) ==
                   static_cast<int>(clear.size()),
               "a write to an instrument sends every byte");
}

void check_supply_limits() {
    const double volts = number(query(BENCHRIG_SIM_SUPPLY_ADDRESS, "VOLT?"));
    FUZZ_CHECK(volts >= 0.0 && volts <= 30.0, "the supply's voltage stays within 0 to 30 V");
    const double amps = number(query(BENCHRIG_SIM_SUPPLY_ADDRESS, "CURR?"));
    FUZZ_CHECK(amps >= 0.0 && amps <= 5.0, "the supply's current stays within 0 to 5 A");
    const double measured = number(query(BENCHRIG_SIM_METER_ADDRESS, "MEAS:VOLT:DC?"));
    FUZZ_CHECK(measured == 0.0 || measured == volts, "the meter reads the supply's output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(set_gpib_timeout(0) == BENCHRIG_OK, "a zero timeout is taken");
    const std::string command(reinterpret_cast<const char*>(data), size);
    const int length = static_cast<int>(command.size());
    for (const int address : instruments) reset(address);
    for (const int address : instruments) {
        FUZZ_CHECK(gpib_write(address, command.data(), length) == length,
                   "a write to an instrument sends every byte");
        Reply reply;
        int result = 0;
        for (int i = 0; i < most_replies && result != BENCHRIG_E_TIMEOUT; ++i) {
            result = gpib_read(address, reply);
            check_reply(result, reply);
        }
        FUZZ_CHECK(result == BENCHRIG_E_TIMEOUT, "the output queue empties");
        check_reply(gpib_query(address, command.data(), length, reply), reply);
    }
    check_supply_limits();
    for (const int address : instruments) drain_errors(address);
    return 0;
}
