// The sixteen library functions as the call trace and the replay see them:
// each one's name and parameters, in the header's order. Trace lines are
// written and read from this table alone, so no function has trace or
// replay code of its own.
#ifndef BENCHRIG_LIBRARY_CALLS_HPP
#define BENCHRIG_LIBRARY_CALLS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig {

// How a parameter reaches the library, and so how the trace shows it.
enum class ParamKind : std::uint8_t {
    signed_int,     // an int, in decimal
    unsigned_int,   // an unsigned int, in decimal
    text,           // a NUL-terminated string the function reads
    counted_text,   // bytes the function reads, as many as the next parameter says
    reply_buffer,   // a GPIB reply buffer the function fills
    scan_buffer,    // a JTAG scan-out buffer the function fills
    text_in_place,  // the caller's string, overwritten in place within its length
    level_out,      // a signed char the function sets when it returns 1
};

struct ParamInfo {
    std::string_view name;
    ParamKind kind;
};

enum class CallId : std::uint8_t {
    set_debug_gpib,
    set_gpib_timeout,
    gpib_write,
    gpib_read,
    gpib_query,
    jtag_set_debug,
    jtag_reset,
    jtag_set_clock,
    jtag_scan_ir,
    jtag_scan_dr,
    read_parallel_port,
    write_parallel_port,
    parallel_port_scan,
    VTXScanSetPin,
    VTXScanGetPin,
    VTXScanSetWaitTime,
};

inline constexpr std::size_t max_params = 5;

struct CallInfo {
    CallId id;
    std::string_view name;
    std::array<ParamInfo, max_params> param_table;
    std::size_t param_count;
    // VTXScanGetPin answers 1 for a level read and 0 for any failure,
    // where every other function answers a negative code.
    bool answers_found;

    constexpr std::span<const ParamInfo> params() const {
        return {param_table.data(), param_count};
    }
};

namespace call_table {

using enum ParamKind;

inline constexpr std::array<CallInfo, 16> calls{{
    {CallId::set_debug_gpib, "set_debug_gpib", {{{"level", signed_int}}}, 1, false},
    {CallId::set_gpib_timeout, "set_gpib_timeout", {{{"timeout_ms", signed_int}}}, 1, false},
    {CallId::gpib_write,
     "gpib_write",
     {{{"address", signed_int}, {"command", counted_text}, {"length", signed_int}}},
     3,
     false},
    {CallId::gpib_read,
     "gpib_read",
     {{{"address", signed_int}, {"reply", reply_buffer}}},
     2,
     false},
    {CallId::gpib_query,
     "gpib_query",
     {{{"address", signed_int},
       {"command", counted_text},
       {"length", signed_int},
       {"reply", reply_buffer}}},
     4,
     false},
    {CallId::jtag_set_debug, "jtag_set_debug", {{{"level", signed_int}}}, 1, false},
    {CallId::jtag_reset, "jtag_reset", {}, 0, false},
    {CallId::jtag_set_clock, "jtag_set_clock", {{{"clock_hz", signed_int}}}, 1, false},
    {CallId::jtag_scan_ir,
     "jtag_scan_ir",
     {{{"chain_length", signed_int}, {"datain", text}, {"dataout", scan_buffer}}},
     3,
     false},
    {CallId::jtag_scan_dr,
     "jtag_scan_dr",
     {{{"chain_length", signed_int}, {"datain", text}, {"dataout", scan_buffer}}},
     3,
     false},
    {CallId::read_parallel_port, "read_parallel_port", {{{"address", unsigned_int}}}, 1, false},
    {CallId::write_parallel_port,
     "write_parallel_port",
     {{{"address", unsigned_int}, {"value", unsigned_int}}},
     2,
     false},
    {CallId::parallel_port_scan,
     "parallel_port_scan",
     {{{"si_pin", signed_int},
       {"so_pin", signed_int},
       {"clk_pin", signed_int},
       {"datain", text},
       {"dataout", text_in_place}}},
     5,
     false},
    {CallId::VTXScanSetPin,
     "VTXScanSetPin",
     {{{"pin", unsigned_int}, {"level", signed_int}}},
     2,
     false},
    {CallId::VTXScanGetPin,
     "VTXScanGetPin",
     {{{"pin", unsigned_int}, {"level", level_out}}},
     2,
     true},
    {CallId::VTXScanSetWaitTime, "VTXScanSetWaitTime", {{{"wait_us", signed_int}}}, 1, false},
}};

}  // namespace call_table

constexpr const CallInfo& call_info(CallId id) {
    return call_table::calls[static_cast<std::size_t>(id)];
}

// The table's rows stand at their own CallId, so call_info is an index.
static_assert([] {
    for (std::size_t i = 0; i < call_table::calls.size(); ++i) {
        if (static_cast<std::size_t>(call_table::calls[i].id) != i) return false;
    }
    return true;
}());

// The function called `name`, or null.
constexpr const CallInfo* find_call(std::string_view name) {
    for (const CallInfo& call : call_table::calls) {
        if (call.name == name) return &call;
    }
    return nullptr;
}

// A parameter the function writes through, which the trace shows as an
// output after the result.
constexpr bool is_output(ParamKind kind) {
    return kind == ParamKind::reply_buffer || kind == ParamKind::scan_buffer ||
           kind == ParamKind::text_in_place || kind == ParamKind::level_out;
}

// The capacity of a buffer the function fills, NUL included.
constexpr std::size_t buffer_capacity(ParamKind kind) {
    return kind == ParamKind::reply_buffer ? BENCHRIG_GPIB_REPLY_CAPACITY
                                           : BENCHRIG_JTAG_SCAN_CAPACITY;
}

// The result a function answers for a failure with `code`.
constexpr int failure_result(const CallInfo& call, int code) {
    return call.answers_found ? 0 : code;
}

}  // namespace benchrig

#endif
