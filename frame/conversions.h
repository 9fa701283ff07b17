// Argument conversions: one type per declared parameter kind.
//
// Each kind names the machine type that the called function takes and
// converts one Perl argument to it with Perl's own rules. None of them checks
// a type or a range: integers keep their low bits, strings are borrowed.
// Every conversion may run get-magic, overloading or a tied FETCH, which can
// die through longjmp, so callers keep no object with a destructor alive
// across them.
#ifndef FRAME_CONVERSIONS_H
#define FRAME_CONVERSIONS_H

#include "perl_api.h"

namespace frame {

// Signed integer: SvIV, cut to the low 32 bits (4294967297 gives 1).
struct SignedInt {
    using type = std::int32_t;
    static type from(pTHX_ SV* sv) {
        return static_cast<type>(static_cast<std::uint32_t>(SvIV(sv)));
    }
};

// Unsigned: SvUV, cut to the low 32 bits (-1 gives 4294967295).
struct Unsigned {
    using type = std::uint32_t;
    static type from(pTHX_ SV* sv) { return static_cast<type>(SvUV(sv)); }
};

// Unsigned 8-bit: SvUV, cut to the low 8 bits (256 gives 0, -1 gives 255).
struct UnsignedByte {
    using type = std::uint8_t;
    static type from(pTHX_ SV* sv) { return static_cast<type>(SvUV(sv)); }
};

// Truth value: SvTRUE, as 0 or 1 in one byte.
struct Truth {
    using type = std::int8_t;
    static type from(pTHX_ SV* sv) { return SvTRUE(sv) ? 1 : 0; }
};

// String: a pointer to the scalar's own NUL-terminated buffer, valid for the
// call. Nothing is copied; an undefined value gives the empty string.
struct String {
    using type = const char*;
    static type from(pTHX_ SV* sv) { return SvPV_nolen(sv); }
};

}  // namespace frame

#endif
