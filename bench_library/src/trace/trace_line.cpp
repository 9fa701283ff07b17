#include "trace/trace_line.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include "text/escaped_text.hpp"

namespace benchrig {

namespace {

using Kind = TraceValue::Kind;

std::string value_text(const TraceValue& value) {
    switch (value.kind) {
        case Kind::number:
            return std::to_string(value.number);
        case Kind::bytes:
            return '"' + escaped(value.bytes) + '"';
        case Kind::null:
            return "NULL";
        case Kind::out:
            return "out";
    }
    return {};
}

// Reads a trace line from left to right; every step says whether it matched.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : rest_(text) {}

    bool at_end() const { return rest_.empty(); }
    bool next_is(char c) const { return !rest_.empty() && rest_.front() == c; }

    bool skip(std::string_view literal) {
        if (!rest_.starts_with(literal)) return false;
        rest_.remove_prefix(literal.size());
        return true;
    }

    std::string_view name() {
        std::size_t length = 0;
        while (length < rest_.size() && is_name_char(rest_[length], length == 0)) ++length;
        const std::string_view word = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return word;
    }

    // Decimal integers of up to 18 digits, so that no value overflows.
    std::optional<std::int64_t> integer() {
        std::size_t length = next_is('-') ? 1 : 0;
        const std::size_t first_digit = length;
        while (length < rest_.size() && rest_[length] >= '0' && rest_[length] <= '9') ++length;
        const std::size_t digits = length - first_digit;
        if (digits == 0 || digits > 18) return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = first_digit; i < length; ++i) value = value * 10 + (rest_[i] - '0');
        rest_.remove_prefix(length);
        return first_digit == 1 ? -value : value;
    }

    // A quoted string with the escapes that escaped() writes; every byte
    // between the quotes is printable ASCII.
    std::optional<std::string> quoted(std::string& error) {
        if (!skip("\"")) return std::nullopt;
        std::string bytes;
        while (!rest_.empty()) {
            const char c = rest_.front();
            rest_.remove_prefix(1);
            if (c == '"') return bytes;
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
                error = "a string holds an unescaped byte";
                return std::nullopt;
            }
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (const auto byte = escape()) {
                bytes += *byte;
            } else {
                error = "a string holds an unknown escape";
                return std::nullopt;
            }
        }
        error = "a string has no closing quote";
        return std::nullopt;
    }

  private:
    static bool is_name_char(char c, bool first) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!first && c >= '0' && c <= '9');
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The byte of the escape after a backslash.
    std::optional<char> escape() {
        if (rest_.empty()) return std::nullopt;
        const char c = rest_.front();
        rest_.remove_prefix(1);
        switch (c) {
            case '"':
            case '\\':
                return c;
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            case 'x': {
                if (rest_.size() < 2) return std::nullopt;
                const int high = hex_digit(rest_[0]);
                const int low = hex_digit(rest_[1]);
                if (high < 0 || low < 0) return std::nullopt;
                rest_.remove_prefix(2);
                return static_cast<char>(high * 16 + low);
            }
            default:
                return std::nullopt;
        }
    }

    std::string_view rest_;
};

bool is_timestamp(std::string_view text) {
    static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

bool is_text(ParamKind kind) {
    return kind == ParamKind::text || kind == ParamKind::counted_text ||
           kind == ParamKind::scan_text || kind == ParamKind::text_in_place;
}

std::string argument_error(std::size_t index, const ParamInfo& param, std::string_view what) {
    return "argument " + std::to_string(index + 1) + " (" + std::string(param.name) + ") " +
           std::string(what);
}

// Checks the arguments against the call's parameters; empty when they fit.
std::string argument_errors(const CallInfo& call, const std::vector<TraceValue>& arguments) {
    const auto params = call.params();
    if (arguments.size() != params.size()) {
        return std::string(call.name) + " takes " + std::to_string(params.size()) +
               " arguments, the line has " + std::to_string(arguments.size());
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const TraceValue& value = arguments[i];
        const ParamKind kind = params[i].kind;
        if (kind == ParamKind::signed_int || kind == ParamKind::unsigned_int) {
            if (value.kind != Kind::number) return argument_error(i, params[i], "is not a number");
            const bool fits =
                kind == ParamKind::signed_int
                    ? value.number >= std::numeric_limits<int>::min() &&
                          value.number <= std::numeric_limits<int>::max()
                    : value.number >= 0 && value.number <= std::numeric_limits<unsigned int>::max();
            if (!fits) return argument_error(i, params[i], "is out of range");
        } else if (is_text(kind)) {
            if (value.kind != Kind::bytes && value.kind != Kind::null)
                return argument_error(i, params[i], "is not a string or NULL");
        } else if (value.kind != Kind::out && value.kind != Kind::null) {
            return argument_error(i, params[i], "is not out or NULL");
        }
        // A scan text shows no more than its chain length lets the library
        // read.
        if (kind == ParamKind::scan_text && value.kind == Kind::bytes && i > 0 &&
            arguments[i - 1].kind == Kind::number) {
            const std::size_t bound = scan_text_bound(arguments[i - 1].number);
            if (value.bytes.size() > bound) {
                return argument_error(i, params[i],
                                      "has " + std::to_string(value.bytes.size()) +
                                          " bytes where the chain length lets the library read " +
                                          std::to_string(bound));
            }
        }
        // A counted string shows exactly the bytes its length counts.
        if (kind == ParamKind::counted_text && value.kind == Kind::bytes) {
            const std::int64_t length = arguments[i + 1].number;
            const std::size_t counted = length > 0 ? static_cast<std::size_t>(length) : 0;
            if (arguments[i + 1].kind == Kind::number && value.bytes.size() != counted) {
                return argument_error(i, params[i],
                                      "has " + std::to_string(value.bytes.size()) +
                                          " bytes where the length counts " +
                                          std::to_string(counted));
            }
        }
    }
    return {};
}

std::string output_error(const CallInfo& call, const CallRecord& record,
                         const TraceOutput& output) {
    const ParamInfo& param = call.params()[output.param];
    const std::string name(param.name);
    const TraceValue& argument = record.arguments[output.param];
    if (argument.kind == Kind::null) return "output " + name + " of a NULL argument";
    if (param.kind == ParamKind::level_out) {
        if (output.value.kind != Kind::number || output.value.number < -128 ||
            output.value.number > 127)
            return "output " + name + " is not a number from -128 to 127";
        return {};
    }
    if (output.value.kind != Kind::bytes) return "output " + name + " is not a string";
    if (param.kind == ParamKind::text_in_place) {
        if (output.value.bytes.size() != argument.bytes.size())
            return "output " + name + " does not keep the length of the string given";
    } else if (output.value.bytes.size() >= buffer_capacity(param.kind)) {
        return "output " + name + " is longer than its buffer";
    }
    return {};
}

// The output parameter called `name`, by its index.
std::optional<std::size_t> output_param(const CallInfo& call, std::string_view name) {
    const auto params = call.params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].name == name && is_output(params[i].kind)) return i;
    }
    return std::nullopt;
}

ParsedLine failed(std::string error) { return {std::nullopt, std::move(error)}; }

// A name read from a line, quoted for a message, at most 64 characters of it.
std::string quoted_name(std::string_view name) {
    constexpr std::size_t shown = 64;
    if (name.size() <= shown) return '"' + std::string(name) + '"';
    return '"' + std::string(name.substr(0, shown)) + "\"... (" + std::to_string(name.size()) +
           " characters)";
}

}  // namespace

std::string call_text(const CallRecord& record) {
    std::string text(call_info(record.call).name);
    text += '(';
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += value_text(record.arguments[i]);
    }
    text += ')';
    return text;
}

namespace {

std::string reported_value(const TraceValue& value, const TraceValue* other) {
    const std::size_t size = value.bytes.size();
    if (value.kind != Kind::bytes || size <= reported_string_bytes) return value_text(value);
    std::size_t differs = 0;
    if (other != nullptr && other->kind == Kind::bytes) {
        const auto [mine, theirs] = std::mismatch(value.bytes.begin(), value.bytes.end(),
                                                  other->bytes.begin(), other->bytes.end());
        differs = static_cast<std::size_t>(mine - value.bytes.begin());
        if (differs == size && theirs == other->bytes.end()) differs = 0;  // the same bytes
    }
    // The window opens a little before the first difference.
    const std::size_t lead = reported_string_bytes / 4;
    const std::size_t start =
        std::min(differs > lead ? differs - lead : 0, size - reported_string_bytes);
    std::string text = start > 0 ? "..." : "";
    text += '"' + escaped(std::string_view(value.bytes).substr(start, reported_string_bytes)) + '"';
    if (start + reported_string_bytes < size) text += "...";
    text += " (" + std::to_string(size) + " bytes";
    if (start > 0) text += ", shown from byte " + std::to_string(start + 1);
    return text + ")";
}

}  // namespace

std::string reported_call(const CallRecord& record, const CallRecord* other) {
    std::string text(call_info(record.call).name);
    text += '(';
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
        if (i > 0) text += ", ";
        const TraceValue* counterpart =
            other != nullptr && i < other->arguments.size() ? &other->arguments[i] : nullptr;
        text += reported_value(record.arguments[i], counterpart);
    }
    text += ')';
    return text;
}

std::string trace_line(std::string_view timestamp, const CallRecord& record) {
    std::string line(timestamp);
    line += ' ';
    line += call_text(record);
    line += " = ";
    line += std::to_string(record.result);
    const auto params = call_info(record.call).params();
    for (const TraceOutput& output : record.outputs) {
        line += ' ';
        line += params[output.param].name;
        line += '=';
        line += value_text(output.value);
    }
    return line;
}

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(time.time_since_epoch());
    const auto whole_seconds = floor<seconds>(since_epoch);
    const std::time_t seconds_count = static_cast<std::time_t>(whole_seconds.count());
    std::tm utc{};
    gmtime_r(&seconds_count, &utc);
    const auto micros = static_cast<unsigned int>((since_epoch - whole_seconds).count() % 1000000);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
    return text;
}

ParsedLine parse_trace_line(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || !is_timestamp(line.substr(0, space)))
        return failed("the line does not start with a timestamp");
    Cursor cursor(line.substr(space + 1));

    const std::string_view name = cursor.name();
    const CallInfo* call = find_call(name);
    if (call == nullptr) return failed("unknown function " + quoted_name(name));
    CallRecord record;
    record.call = call->id;

    if (!cursor.skip("(")) return failed("no \"(\" after the function name");
    std::string error;
    while (!cursor.skip(")")) {
        if (!record.arguments.empty() && !cursor.skip(", "))
            return failed("arguments are not separated by \", \"");
        if (cursor.skip("NULL")) {
            record.arguments.push_back(TraceValue::null_pointer());
        } else if (cursor.skip("out")) {
            record.arguments.push_back(TraceValue::out_buffer());
        } else if (cursor.next_is('"')) {
            const auto bytes = cursor.quoted(error);
            if (!bytes) return failed(error);
            record.arguments.push_back(TraceValue::of_bytes(*bytes));
        } else if (const auto number = cursor.integer()) {
            record.arguments.push_back(TraceValue::of_number(*number));
        } else {
            return failed("an argument is not a number, a string, NULL or out");
        }
    }
    if (error = argument_errors(*call, record.arguments); !error.empty()) return failed(error);

    if (!cursor.skip(" = ")) return failed("no \" = \" and result after the call");
    const auto result = cursor.integer();
    if (!result || *result < std::numeric_limits<int>::min() ||
        *result > std::numeric_limits<int>::max())
        return failed("the result is not an int");
    record.result = static_cast<int>(*result);

    while (!cursor.at_end()) {
        if (!cursor.skip(" ")) return failed("text after the result is not an output");
        const std::string_view output_name = cursor.name();
        const auto param = output_param(*call, output_name);
        if (!param || !cursor.skip("="))
            return failed("unknown output " + quoted_name(output_name));
        for (const TraceOutput& earlier : record.outputs) {
            if (earlier.param == *param)
                return failed("output " + std::string(output_name) + " given twice");
        }
        TraceOutput output{*param, {}};
        if (cursor.next_is('"')) {
            const auto bytes = cursor.quoted(error);
            if (!bytes) return failed(error);
            output.value = TraceValue::of_bytes(*bytes);
        } else if (const auto number = cursor.integer()) {
            output.value = TraceValue::of_number(*number);
        } else {
            return failed("output " + std::string(output_name) + " has no value");
        }
        if (error = output_error(*call, record, output); !error.empty()) return failed(error);
        record.outputs.push_back(std::move(output));
    }
    return {std::move(record), {}};
}

}  // namespace benchrig
