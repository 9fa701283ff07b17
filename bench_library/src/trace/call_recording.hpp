// The call trace and the replay around every library function. The
// environment is read once, at the first call: BENCHRIG_REPLAY names a
// trace to answer calls from in place of the bench, BENCHRIG_TRACE where
// to write every call. With neither set a call costs one relaxed flag
// check on its way to the bench.
#ifndef BENCHRIG_TRACE_CALL_RECORDING_HPP
#define BENCHRIG_TRACE_CALL_RECORDING_HPP

#include <atomic>
#include <cstdint>
#include <span>
#include <type_traits>

#include "trace/call_table.hpp"

namespace benchrig {

// An argument as the C caller gave it, whatever its type.
struct CallArgument {
    std::int64_t number = 0;
    const char* text = nullptr;
    char* buffer = nullptr;
    signed char* level = nullptr;

    explicit CallArgument(int value) : number(value) {}
    explicit CallArgument(unsigned int value) : number(value) {}
    explicit CallArgument(const char* value) : text(value) {}
    explicit CallArgument(char* value) : buffer(value) {}
    explicit CallArgument(signed char* value) : level(value) {}
};

// Whether a C parameter type carries a parameter of `kind`: the C layer
// checks its signatures against the call table with this.
template <typename Arg>
constexpr bool carries(ParamKind kind) {
    using enum ParamKind;
    if constexpr (std::is_same_v<Arg, int>) return kind == signed_int;
    if constexpr (std::is_same_v<Arg, unsigned int>) return kind == unsigned_int;
    if constexpr (std::is_same_v<Arg, const char*>)
        return kind == text || kind == counted_text || kind == scan_text;
    if constexpr (std::is_same_v<Arg, char*>)
        return kind == reply_buffer || kind == scan_buffer || kind == text_in_place;
    if constexpr (std::is_same_v<Arg, signed char*>) return kind == level_out;
    return false;
}

// The bench's own function for one call, bound to its arguments.
class BenchCall {
  public:
    template <typename Call>
    explicit BenchCall(Call& call)
        : call_(&call), run_([](void* bound) { return (*static_cast<Call*>(bound))(); }) {}

    int operator()() const { return run_(call_); }

  private:
    void* call_;
    int (*run_)(void*);
};

enum class CallMode : std::uint8_t { unknown, plain, recorded };

// Set once, from the environment, by the first call. The library owns it
// beside its bench; it only ever goes from unknown to one of the others.
extern std::atomic<CallMode> call_mode;

// Reads the environment and sets call_mode; every caller gets the same.
CallMode settle_call_mode() noexcept;

// True when calls go straight to the bench, neither traced nor replayed.
inline bool plain_calls() noexcept {
    // Relaxed is enough: a plain call needs nothing else from the thread
    // that set the mode, and a recorded one reaches the session through
    // its own guarded start.
    const CallMode mode = call_mode.load(std::memory_order_relaxed);
    if (mode != CallMode::unknown) [[likely]]
        return mode == CallMode::plain;
    return settle_call_mode() == CallMode::plain;
}

// One call while tracing or replaying: answered by the replay, or by
// `bench`, then written to the trace.
int recorded_call(CallId id, std::span<const CallArgument> arguments, BenchCall bench) noexcept;

}  // namespace benchrig

#endif
