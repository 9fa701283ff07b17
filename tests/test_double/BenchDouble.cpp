// Module BenchDouble: the test double's control functions as Perl subs in
// package BenchDouble, built on the modules' own frame.
//
// It links the double, so the instrument modules loaded beside it call the
// same instance that these subs set and read. Three subs hand a value back
// through one conversion kind each (unsigned, unsigned 8-bit, truth value),
// so that the frame's conversions can be checked from Perl before any
// instrument sub uses them.
#include "bench_double_control.h"
#include "frame/boot.h"
#include "frame/handler.h"

namespace {

// The log holds only printable ASCII, so its length is its strlen.
SV* log_text() {
    dTHX;
    return newSVpv(bench_double_log(), 0);
}

// The converted machine value, written back as decimal text.
SV* unsigned_text(std::uint32_t value) {
    dTHX;
    return newSVpvf("%" UVuf, static_cast<UV>(value));
}

SV* byte_text(std::uint8_t value) {
    dTHX;
    return newSVpvf("%" UVuf, static_cast<UV>(value));
}

SV* truth_text(std::int8_t value) {
    dTHX;
    return newSVpvf("%" IVdf, static_cast<IV>(value));
}

}  // namespace

FRAME_HANDLER(BenchDouble, reset, bench_double_reset, "")
FRAME_HANDLER(BenchDouble, set_result, bench_double_set_result, "function, value", frame::String,
              frame::SignedInt)
FRAME_HANDLER(BenchDouble, result, bench_double_result, "function", frame::String)
FRAME_HANDLER(BenchDouble, set_reply_hex, bench_double_set_reply_hex, "hex", frame::String)
FRAME_HANDLER(BenchDouble, set_scan_out_hex, bench_double_set_scan_out_hex, "hex", frame::String)
FRAME_HANDLER(BenchDouble, set_level, bench_double_set_level, "level", frame::SignedInt)
FRAME_HANDLER(BenchDouble, log, log_text, "")
FRAME_HANDLER(BenchDouble, call_count, bench_double_call_count, "")
FRAME_HANDLER(BenchDouble, convert_unsigned, unsigned_text, "value", frame::Unsigned)
FRAME_HANDLER(BenchDouble, convert_byte, byte_text, "value", frame::UnsignedByte)
FRAME_HANDLER(BenchDouble, convert_truth, truth_text, "value", frame::Truth)

namespace {
constexpr frame::Registration registrations[] = {
    FRAME_REGISTRATION(BenchDouble, reset) FRAME_REGISTRATION(BenchDouble, set_result)
        FRAME_REGISTRATION(BenchDouble, result) FRAME_REGISTRATION(BenchDouble, set_reply_hex)
            FRAME_REGISTRATION(BenchDouble, set_scan_out_hex)
                FRAME_REGISTRATION(BenchDouble, set_level) FRAME_REGISTRATION(BenchDouble, log)
                    FRAME_REGISTRATION(BenchDouble, call_count) FRAME_REGISTRATION(
                        BenchDouble, convert_unsigned) FRAME_REGISTRATION(BenchDouble, convert_byte)
                        FRAME_REGISTRATION(BenchDouble, convert_truth)};
}  // namespace

FRAME_BOOT(BenchDouble, "BenchDouble", registrations)
