#include "trace/call_recording.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bench/debug_output.hpp"
#include "os/fork_safe_mutex.hpp"
#include "text/copy_text.hpp"
#include "trace/call_replay.hpp"
#include "trace/call_trace.hpp"
#include "trace/trace_line.hpp"

namespace benchrig {

std::atomic<CallMode> call_mode{CallMode::unknown};

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The trace and the replay of one process. The first process's come from
// the environment at its first call; a child forked from it makes its own
// at its first call there, from its parent's (ForkedChild). Each is made
// once and never destroyed, so that a call still running while the process
// exits finds it whole.
struct Session {
    // The replay is read before the trace is opened, so that both may name
    // the same file.
    Session() {
        if (const auto path = environment("BENCHRIG_REPLAY")) {
            try {
                replay.emplace(CallReplay::from_file(*path));
                tell_user(replay->load_failure());
            } catch (...) {
                replay.emplace(CallReplay::refused(*path, {}));
                tell_user("benchrig: replay: out of memory reading the trace; every call fails\n");
            }
        }
        if (const auto destination = environment("BENCHRIG_TRACE")) {
            try {
                trace.emplace(*destination);
            } catch (...) {
                trace.reset();
                tell_user("benchrig: out of memory opening the trace; calls are not traced\n");
            }
            keep_trace_if_open();
        }
    }

    // In a child forked from the process that made `parent`. Its calls are
    // not the ones the parent's replay holds, so it answers none of them;
    // its trace goes to a file of its own.
    Session(Session& parent, ForkedChild) {
        if (parent.replay) {
            const std::string& source = parent.replay->source();
            try {
                replay.emplace(CallReplay::refused(
                    source, "benchrig: replay " + source + ": this process (" +
                                std::to_string(::getpid()) + ") is a fork of process " +
                                std::to_string(parent.pid) +
                                ", which replays that trace: it holds that process's calls, "
                                "not these; every call fails\n"));
                tell_user(replay->load_failure());
            } catch (...) {
                replay.emplace(CallReplay::refused(source, {}));
            }
        }
        if (parent.trace) {
            try {
                trace.emplace(*parent.trace, forked_child);
            } catch (...) {
                trace.reset();
                tell_user("benchrig: out of memory opening the trace; calls are not traced\n");
            }
            keep_trace_if_open();
        }
    }

    void keep_trace_if_open() {
        if (!trace) return;
        tell_user(trace->notice());
        if (!trace->is_open()) trace.reset();
    }

    unsigned int generation = fork_generation();
    pid_t pid = ::getpid();
    std::optional<CallReplay> replay;
    ForkSafeMutex replay_mutex;
    std::optional<CallTrace> trace;
};

constinit std::atomic<Session*> current_session{nullptr};
constinit ForkSafeMutex session_starting;

// The session of this process: the one made for it, or a new one when there
// is none yet or the one there was made before a fork (in the parent).
Session& session() {
    Session* current = current_session.load(std::memory_order_acquire);
    if (current != nullptr && current->generation == fork_generation()) [[likely]]
        return *current;
    const std::lock_guard starting(session_starting);
    current = current_session.load(std::memory_order_relaxed);
    if (current != nullptr && current->generation == fork_generation()) return *current;
    // Never freed: a call may still be using it while the process exits.
    Session* made = current == nullptr
                        ? std::make_unique<Session>().release()
                        : std::make_unique<Session>(*current, forked_child).release();
    current_session.store(made, std::memory_order_release);
    return *made;
}

std::size_t counted_length(std::span<const CallArgument> arguments, std::size_t index) {
    const std::int64_t length = arguments[index + 1].number;
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// The call and its arguments as the trace shows them.
CallRecord described(CallId id, std::span<const CallArgument> arguments) {
    CallRecord record;
    record.call = id;
    const auto params = call_info(id).params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const CallArgument& argument = arguments[i];
        TraceValue value;
        switch (params[i].kind) {
            case ParamKind::signed_int:
            case ParamKind::unsigned_int:
                value = TraceValue::of_number(argument.number);
                break;
            case ParamKind::text:
                value = argument.text == nullptr ? TraceValue::null_pointer()
                                                 : TraceValue::of_bytes(argument.text);
                break;
            case ParamKind::scan_text:
                // Never past what the caller owes: the chain length before it
                // bounds it, so an unterminated text of the legal size is fine.
                value =
                    argument.text == nullptr
                        ? TraceValue::null_pointer()
                        : TraceValue::of_bytes(std::string_view(
                              argument.text,
                              strnlen(argument.text, scan_text_bound(arguments[i - 1].number))));
                break;
            case ParamKind::counted_text:
                value = argument.text == nullptr
                            ? TraceValue::null_pointer()
                            : TraceValue::of_bytes(
                                  std::string_view(argument.text, counted_length(arguments, i)));
                break;
            case ParamKind::text_in_place:
                value = argument.buffer == nullptr ? TraceValue::null_pointer()
                                                   : TraceValue::of_bytes(argument.buffer);
                break;
            case ParamKind::reply_buffer:
            case ParamKind::scan_buffer:
                value = argument.buffer == nullptr ? TraceValue::null_pointer()
                                                   : TraceValue::out_buffer();
                break;
            case ParamKind::level_out:
                value = argument.level == nullptr ? TraceValue::null_pointer()
                                                  : TraceValue::out_buffer();
                break;
        }
        record.arguments.push_back(std::move(value));
    }
    return record;
}

// What the call left in the caller's buffers, read back for the trace.
void add_outputs(CallRecord& record, std::span<const CallArgument> arguments) {
    const auto params = call_info(record.call).params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const CallArgument& argument = arguments[i];
        switch (params[i].kind) {
            case ParamKind::reply_buffer:
            case ParamKind::scan_buffer:
                if (argument.buffer == nullptr) break;
                record.outputs.push_back(
                    {i, TraceValue::of_bytes(std::string_view(
                            argument.buffer,
                            strnlen(argument.buffer, buffer_capacity(params[i].kind) - 1)))});
                break;
            case ParamKind::text_in_place:
                if (argument.buffer == nullptr) break;
                record.outputs.push_back(
                    {i, TraceValue::of_bytes(
                            std::string_view(argument.buffer, record.arguments[i].bytes.size()))});
                break;
            case ParamKind::level_out:
                if (argument.level == nullptr || record.result != 1) break;
                record.outputs.push_back({i, TraceValue::of_number(*argument.level)});
                break;
            default:
                break;
        }
    }
}

const TraceValue* recorded_output(const CallRecord* recorded, std::size_t param) {
    if (recorded == nullptr) return nullptr;
    for (const TraceOutput& output : recorded->outputs) {
        if (output.param == param) return &output.value;
    }
    return nullptr;
}

// Writes the recorded outputs into the caller's buffers, within their
// capacity; without a recording (a broken replay) the text buffers get "".
void write_outputs(const CallRecord& actual, const CallRecord* recorded,
                   std::span<const CallArgument> arguments) {
    const auto params = call_info(actual.call).params();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const CallArgument& argument = arguments[i];
        const TraceValue* output = recorded_output(recorded, i);
        switch (params[i].kind) {
            case ParamKind::reply_buffer:
            case ParamKind::scan_buffer: {
                if (argument.buffer == nullptr) break;
                copy_text(output == nullptr ? std::string_view() : output->bytes,
                          std::span<char>(argument.buffer, buffer_capacity(params[i].kind)));
                break;
            }
            case ParamKind::text_in_place: {
                if (argument.buffer == nullptr || output == nullptr) break;
                // Never past the caller's string, whose length the match checked.
                const std::size_t count =
                    std::min(output->bytes.size(), actual.arguments[i].bytes.size());
                std::memcpy(argument.buffer, output->bytes.data(), count);
                break;
            }
            case ParamKind::level_out:
                if (argument.level == nullptr || output == nullptr) break;
                *argument.level = static_cast<signed char>(output->number);
                break;
            default:
                break;
        }
    }
}

int replayed(Session& session, const CallRecord& actual, std::span<const CallArgument> arguments) {
    const std::lock_guard lock(session.replay_mutex);
    const CallReplay::Answer answer = session.replay->next(actual);
    tell_user(answer.diagnostic);
    write_outputs(actual, answer.recorded, arguments);
    if (answer.recorded == nullptr)
        return failure_result(call_info(actual.call), BENCHRIG_E_REPLAY_MISMATCH);
    return answer.recorded->result;
}

}  // namespace

CallMode settle_call_mode() noexcept {
    try {
        const Session& started = session();
        const CallMode mode =
            started.replay || started.trace ? CallMode::recorded : CallMode::plain;
        call_mode.store(mode, std::memory_order_relaxed);
        return mode;
    } catch (...) {
        // The session is tried again by the next call; this one fails.
        return CallMode::recorded;
    }
}

int recorded_call(CallId id, std::span<const CallArgument> arguments, BenchCall bench) noexcept {
    const CallInfo& call = call_info(id);
    std::optional<CallRecord> record;
    Session* started = nullptr;
    try {
        started = &session();
        record = described(id, arguments);
    } catch (...) {
        return failure_result(call, BENCHRIG_E_INTERNAL);
    }
    int result = 0;
    try {
        result = started->replay ? replayed(*started, *record, arguments) : bench();
    } catch (...) {
        return failure_result(call, BENCHRIG_E_INTERNAL);
    }
    if (!started->trace) return result;
    try {
        record->result = result;
        add_outputs(*record, arguments);
        started->trace->write_line(
            trace_line(utc_timestamp(std::chrono::system_clock::now()), *record));
    } catch (...) {
        // The call is done; only its trace line is lost.
    }
    return result;
}

}  // namespace benchrig
