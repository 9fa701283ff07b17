// Module BenchDouble: the test double's control functions as Perl subs in
// package BenchDouble, built on the modules' own frame.
//
// It links the double, so the instrument modules loaded beside it call the
// same instance that these subs set and read.
#include "bench_double_control.h"
#include "frame/boot.h"
#include "frame/handler.h"

namespace {

// The log holds only printable ASCII, so its length is its strlen.
SV* log_text() {
    dTHX;
    return newSVpv(bench_double_log(), 0);
}

// How many scalars the calling interpreter holds, so that a test can see a
// sub leave one behind: perl frees every scalar at exit, so neither the
// sanitizers nor valgrind see such a leak, yet it grows a long script.
SV* live_scalars() {
    dTHX;
    return newSViv(static_cast<IV>(PL_sv_count));
}

}  // namespace

// One row per sub: X(sub name, function, "parameter names", parameter kinds...).
#define BENCH_DOUBLE_SUBS(X)                                                                   \
    X(reset, bench_double_reset, "")                                                           \
    X(set_result, bench_double_set_result, "function, value", frame::String, frame::SignedInt) \
    X(result, bench_double_result, "function", frame::String)                                  \
    X(set_reply_hex, bench_double_set_reply_hex, "hex", frame::String)                         \
    X(set_scan_out_hex, bench_double_set_scan_out_hex, "hex", frame::String)                   \
    X(set_level, bench_double_set_level, "level", frame::SignedInt)                            \
    X(log, log_text, "")                                                                       \
    X(call_count, bench_double_call_count, "")                                                 \
    X(live_scalars, live_scalars, "")

#define BENCH_DOUBLE_HANDLER(name, function, params, ...) \
    FRAME_HANDLER(BenchDouble, name, function, params __VA_OPT__(, ) __VA_ARGS__)
#define BENCH_DOUBLE_REGISTRATION(name, ...) FRAME_REGISTRATION(BenchDouble, name)

BENCH_DOUBLE_SUBS(BENCH_DOUBLE_HANDLER)

namespace {
constexpr frame::Registration registrations[] = {BENCH_DOUBLE_SUBS(BENCH_DOUBLE_REGISTRATION)};
}  // namespace

FRAME_BOOT(BenchDouble, "BenchDouble", registrations)
