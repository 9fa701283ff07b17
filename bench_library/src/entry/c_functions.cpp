// The sixteen C functions of the library. Each goes to the bench, or to
// the replay in its place, and then to the trace; which of them, the
// environment says once, at the first call.
#include <array>
#include <cstddef>

#pragma GCC visibility push(default)
#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#pragma GCC visibility pop

#include "entry/bench_calls.hpp"
#include "functions/library_functions.hpp"
#include "trace/call_recording.hpp"
#include "trace/call_table.hpp"

namespace {

using benchrig::CallId;

template <CallId id, typename... Args>
constexpr bool matches_table() {
    const auto params = benchrig::call_info(id).params();
    if (params.size() != sizeof...(Args)) return false;
    std::size_t index = 0;
    return (benchrig::carries<Args>(params[index++].kind) && ...);
}

// Kept out of line so that the plain path below compiles to a flag check
// and a jump to the bench.
template <CallId id, auto bench, typename... Args>
[[gnu::noinline]] int recorded(Args... args) noexcept {
    const std::array<benchrig::CallArgument, sizeof...(Args)> arguments{
        benchrig::CallArgument(args)...};
    auto on_bench = [&] { return bench(args...); };
    return benchrig::recorded_call(id, arguments, benchrig::BenchCall(on_bench));
}

template <CallId id, auto bench, typename... Args>
int dispatched(Args... args) {
    static_assert(matches_table<id, Args...>(), "the call table describes this signature");
    // Neither traced nor replayed: one flag check on the way to the bench.
    if (benchrig::plain_calls()) return bench(args...);
    return recorded<id, bench>(args...);
}

}  // namespace

// Each C function checks its signature against the call table, then goes
// to the bench or to the recording around it.
#define BENCHRIG_C_FUNCTION(name, ...)                                 \
    int name(BENCHRIG_EACH(BENCHRIG_PARAM_DECLARATION, __VA_ARGS__)) { \
        return dispatched<CallId::name, bench_calls::name>(            \
            BENCHRIG_EACH(BENCHRIG_PARAM_NAME, __VA_ARGS__));          \
    }

extern "C" {
BENCHRIG_LIBRARY_FUNCTIONS(BENCHRIG_C_FUNCTION)
}  // extern "C"
