// Module PerlStats: counts of the calling thread's Perl interpreter, for the
// tests and the soak script that watch for leaks, built on the modules' own
// frame.
#include "frame/boot.h"
#include "frame/handler.h"

namespace {

// The scalars alive in the interpreter of the calling thread (PL_sv_count):
// a leaked scalar shows as growth between two calls.
std::int32_t live_scalars() {
    dTHX;
    return static_cast<std::int32_t>(PL_sv_count);
}

}  // namespace

FRAME_HANDLER(PerlStats, live_scalars, live_scalars, "")

namespace {
constexpr frame::Registration registrations[] = {FRAME_REGISTRATION(PerlStats, live_scalars)};
}  // namespace

FRAME_BOOT(PerlStats, "PerlStats", registrations)
