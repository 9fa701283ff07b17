// One line of a call trace: a library call with its arguments, its result
// and its outputs, written as text and read back. The grammar is in
// docs/trace-format.md.
#ifndef BENCHRIG_TRACE_TRACE_LINE_HPP
#define BENCHRIG_TRACE_TRACE_LINE_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/call_table.hpp"

namespace benchrig {

// The first line of every trace; its number is the grammar's version.
inline constexpr std::string_view trace_header = "# benchrig trace 1";

// An argument or output as a trace shows it: an integer, the bytes of a
// string, a null pointer, or a buffer the call writes into.
struct TraceValue {
    enum class Kind : std::uint8_t { number, bytes, null, out };
    Kind kind = Kind::number;
    std::int64_t number = 0;
    std::string bytes;

    static TraceValue of_number(std::int64_t number) { return {Kind::number, number, {}}; }
    static TraceValue of_bytes(std::string_view bytes) {
        return {Kind::bytes, 0, std::string(bytes)};
    }
    static TraceValue null_pointer() { return {Kind::null, 0, {}}; }
    static TraceValue out_buffer() { return {Kind::out, 0, {}}; }

    bool operator==(const TraceValue&) const = default;
};

// An output of a call, named by the parameter it came through.
struct TraceOutput {
    std::size_t param = 0;
    TraceValue value;

    bool operator==(const TraceOutput&) const = default;
};

struct CallRecord {
    CallId call = CallId::jtag_reset;
    std::vector<TraceValue> arguments;
    int result = 0;
    std::vector<TraceOutput> outputs;

    bool operator==(const CallRecord&) const = default;
};

// The call as the caller wrote it: `gpib_read(22, out)`.
std::string call_text(const CallRecord& record);

// The call in trace notation for a message: as call_text shows it, but a
// string of more than reported_string_bytes is shown in part, around the
// first byte where it differs from the same argument of `other` (when there
// is one), with "..." for what is left out and its length, so that a report
// of a long argument stays short and still shows where two calls differ.
inline constexpr std::size_t reported_string_bytes = 48;
std::string reported_call(const CallRecord& record, const CallRecord* other);

// A whole trace line without its line end: timestamp, call, result, outputs.
std::string trace_line(std::string_view timestamp, const CallRecord& record);

// `time` in UTC as ISO 8601 with microseconds: 2026-12-22T16:30:01.123456Z.
std::string utc_timestamp(std::chrono::system_clock::time_point time);

// A call line read back, or why it could not be.
struct ParsedLine {
    std::optional<CallRecord> record;
    std::string error;
};

// Reads one call line (no header, no line end) and checks it against the
// table of calls: argument count and kinds, counted lengths, outputs.
ParsedLine parse_trace_line(std::string_view line);

}  // namespace benchrig

#endif
