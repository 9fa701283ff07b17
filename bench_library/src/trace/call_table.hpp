// The sixteen library functions as the call trace and the replay see them:
// each one's name and parameters, in the header's order. Trace lines are
// written and read from this table alone, so no function has trace or
// replay code of its own.
#ifndef BENCHRIG_TRACE_CALL_TABLE_HPP
#define BENCHRIG_TRACE_CALL_TABLE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "functions/library_functions.hpp"
#include "model/enum_tables.hpp"

namespace benchrig {

// How a parameter reaches the library, and so how the trace shows it.
enum class ParamKind : std::uint8_t {
    signed_int,     // an int, in decimal
    unsigned_int,   // an unsigned int, in decimal
    text,           // a NUL-terminated string the function reads
    counted_text,   // bytes the function reads, as many as the next parameter says
    scan_text,      // a JTAG scan's text, read no further than the chain length before it
                    // allows (scan_text_bound)
    reply_buffer,   // a GPIB reply buffer the function fills
    scan_buffer,    // a JTAG scan-out buffer the function fills
    text_in_place,  // the caller's string, overwritten in place within its length
    level_out,      // a signed char the function sets when it returns 1
};

struct ParamInfo {
    std::string_view name;
    ParamKind kind;
};

#define BENCHRIG_CALL_ID(name, ...) name,
enum class CallId : std::uint8_t { BENCHRIG_LIBRARY_FUNCTIONS(BENCHRIG_CALL_ID) };
#undef BENCHRIG_CALL_ID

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

// A function answers "found" (VTXScanGetPin's 1 for a level read, 0 for any
// failure) exactly when it hands back a level; every other answers a
// negative code for a failure.
template <std::size_t count>
constexpr CallInfo row(CallId id, std::string_view name,
                       const std::array<ParamInfo, count>& params) {
    CallInfo info{id, name, {}, count, false};
    for (std::size_t i = 0; i < count; ++i) {
        info.param_table[i] = params[i];
        if (params[i].kind == level_out) info.answers_found = true;
    }
    return info;
}

#define BENCHRIG_PARAM_INFO(type, name, kind) \
    ParamInfo { #name, kind }
#define BENCHRIG_CALL_ROW(name, ...)                              \
    row(CallId::name, #name,                                      \
        std::array<ParamInfo, BENCHRIG_PARAM_COUNT(__VA_ARGS__)>{ \
            __VA_OPT__({BENCHRIG_EACH(BENCHRIG_PARAM_INFO, __VA_ARGS__)})}),

inline constexpr std::array<CallInfo, 16> calls{{BENCHRIG_LIBRARY_FUNCTIONS(BENCHRIG_CALL_ROW)}};

#undef BENCHRIG_CALL_ROW
#undef BENCHRIG_PARAM_INFO

}  // namespace call_table

constexpr const CallInfo& call_info(CallId id) {
    return call_table::calls[static_cast<std::size_t>(id)];
}

// The table's rows stand at their own CallId, so call_info is an index.
static_assert(rows_in_enum_order(call_table::calls, &CallInfo::id));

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

// How much of a scan text the trace may read for a chain length: the
// library reads datain no further than chain_length + 1 characters, which is
// all a caller owes it, so the trace reads no more either (and, for a length
// the function refuses, no more than one past the longest scan).
constexpr std::size_t scan_text_bound(std::int64_t chain_length) {
    if (chain_length < 0) return 0;
    const auto length = static_cast<std::size_t>(chain_length);
    return (length < BENCHRIG_JTAG_MAX_CHAIN_LENGTH ? length : BENCHRIG_JTAG_MAX_CHAIN_LENGTH) + 1;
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
