// SCPI commands executed by the default bench's instruments, through the
// library's GPIB entry points: the input goes as one write to each
// instrument, whose replies are then read, then once more as a query. Every
// reply must fit its buffer and say what it returned, the error queue must
// read back as SCPI errors, the supply's settings must stay within their
// limits, as a refused setting is never clamped, the STATus registers must
// hold only the conditions the simulation sets, and the meter's
// configuration and readings must be those of its ranges and sample count.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    constexpr std::string_view clear = "*RST;*CLS;*ESE 0;*SRE 0;:STAT:PRES";
    FUZZ_CHECK(gpib_write(address, clear.data(), static_cast<int>(clear.size())) ==
                   static_cast<int>(clear.size()),
               "a write to an instrument sends every byte");
}

// The readings of the meter, comma-separated, from `reply`.
std::vector<double> readings(std::string_view reply) {
    std::vector<double> values;
    for (std::size_t at = 0; at <= reply.size();) {
        const std::size_t comma = std::min(reply.find(',', at), reply.size());
        values.push_back(number(reply.substr(at, comma - at)));
        at = comma + 1;
    }
    return values;
}

void check_status() {
    for (const int address : instruments) {
        for (const std::string_view reg : {"OPER", "QUES"}) {
            for (const std::string_view part : {":COND?", ":ENAB?", ":PTR?", ":NTR?", "?"}) {
                const std::string header = "STAT:" + std::string(reg) + std::string(part);
                const double value = number(query(address, header));
                FUZZ_CHECK(value >= 0 && value <= 32767 && value == std::floor(value),
                           "a status register holds bits 0 to 14");
            }
        }
        FUZZ_CHECK(number(query(address, "STAT:OPER:COND?")) == 0,
                   "no simulated operation is under way");
    }
    // Only the meter's overload sets a condition: the VOLTage bit.
    FUZZ_CHECK(number(query(BENCHRIG_SIM_SUPPLY_ADDRESS, "STAT:QUES:COND?")) == 0,
               "nothing is questionable at the supply");
    FUZZ_CHECK(number(query(BENCHRIG_SIM_METER_ADDRESS, "STAT:QUES:COND?")) <= 1,
               "only a voltage overload is questionable at the meter");
}

void check_meter() {
    constexpr double ranges[] = {0.1, 1, 10, 100, 1000};
    constexpr double overload = 9.9e37;
    const std::string configuration = query(BENCHRIG_SIM_METER_ADDRESS, "CONF?");
    constexpr std::string_view function = "\"VOLT ";
    FUZZ_CHECK(configuration.starts_with(function) && configuration.ends_with('"'),
               "CONF? names the function in a string");
    const std::string_view settings =
        std::string_view(configuration)
            .substr(function.size(), configuration.size() - function.size() - 1);
    const std::vector<double> range_and_resolution = readings(settings);
    FUZZ_CHECK(range_and_resolution.size() == 2, "CONF? gives a range and a resolution");
    const double range = range_and_resolution[0];
    FUZZ_CHECK(std::find(std::begin(ranges), std::end(ranges), range) != std::end(ranges),
               "the meter is on one of its ranges");
    FUZZ_CHECK(range_and_resolution[1] >= 1e-6 && range_and_resolution[1] <= 1,
               "the resolution is within its limits");
    const double samples = number(query(BENCHRIG_SIM_METER_ADDRESS, "SAMP:COUN?"));
    FUZZ_CHECK(samples >= 1 && samples <= 50, "the sample count is within its limits");
    const bool on = query(BENCHRIG_SIM_SUPPLY_ADDRESS, "OUTP?") == "1";
    const double volts = on ? number(query(BENCHRIG_SIM_SUPPLY_ADDRESS, "VOLT?")) : 0.0;
    const std::vector<double> read = readings(query(BENCHRIG_SIM_METER_ADDRESS, "READ?"));
    FUZZ_CHECK(read.size() == static_cast<std::size_t>(samples), "READ? gives every sample");
    for (const double reading : read) {
        FUZZ_CHECK(reading == volts || (reading == overload && volts > range),
                   "a reading is the supply's output, or an overload beyond the range");
    }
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
    check_status();
    check_meter();
    check_supply_limits();
    for (const int address : instruments) drain_errors(address);
    return 0;
}
