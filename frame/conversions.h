// Argument conversions: one type per declared parameter kind.
//
// Each kind names the machine type that the called function takes and
// converts one Perl argument to it with Perl's own rules. None of them checks
// a type or a range: integers keep their low bits, strings are borrowed.
// Every conversion may run get-magic, overloading or a tied FETCH, which can
// die through longjmp, so callers keep no object with a destructor alive
// across them.
//
// The common arguments, a plain integer or a plain string, are read inline;
// anything else (magic, a reference, another type) takes Perl's full
// conversion, which gives the same value for the plain ones.
#ifndef FRAME_CONVERSIONS_H
#define FRAME_CONVERSIONS_H

#include "perl_api.h"

namespace frame {

// A scalar that holds an integer and nothing to run before it is read: IOK
// set, no get-magic (a tie, $1 and the like have it).
inline bool plain_integer(SV* sv) { return (SvFLAGS(sv) & (SVf_IOK | SVs_GMG)) == SVf_IOK; }

// A scalar that holds a string and nothing to run before it is read.
inline bool plain_string(SV* sv) { return (SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK; }

// Each kind's `quiet(sv)` is true when converting `sv` certainly runs no Perl
// code (no magic, overloading or warning handler): its fast path, or less.

// Signed integer: SvIV, cut to the low 32 bits (4294967297 gives 1).
struct SignedInt {
    using type = std::int32_t;
    static bool quiet(SV* sv) { return plain_integer(sv); }
    static type from(pTHX_ SV* sv) {
        // sv_2iv of a plain integer returns its IV slot as it stands (a UV's
        // bits read as an IV), which SvIVX reads without the call.
        const IV value = plain_integer(sv) ? SvIVX(sv) : SvIV(sv);
        return static_cast<type>(static_cast<std::uint32_t>(value));
    }
};

// Unsigned: SvUV, cut to the low 32 bits (-1 gives 4294967295).
struct Unsigned {
    using type = std::uint32_t;
    static bool quiet(SV* sv) { return plain_integer(sv); }
    static type from(pTHX_ SV* sv) {
        // sv_2uv of a plain integer returns its slot as a UV whether it holds
        // an IV or a UV; SvUV calls it for every plain IV, SvUVX does not.
        return static_cast<type>(plain_integer(sv) ? SvUVX(sv) : SvUV(sv));
    }
};

// Unsigned 8-bit: SvUV, cut to the low 8 bits (256 gives 0, -1 gives 255).
struct UnsignedByte {
    using type = std::uint8_t;
    static bool quiet(SV* sv) { return plain_integer(sv); }
    static type from(pTHX_ SV* sv) { return static_cast<type>(Unsigned::from(aTHX_ sv)); }
};

// Truth value: SvTRUE, as 0 or 1 in one byte.
struct Truth {
    using type = std::int8_t;
    // SvTRUE warns of nothing; only get-magic or an overloaded bool runs code.
    static bool quiet(SV* sv) { return !(SvFLAGS(sv) & (SVs_GMG | SVf_ROK)); }
    static type from(pTHX_ SV* sv) { return SvTRUE(sv) ? 1 : 0; }
};

// String: a pointer to the scalar's own NUL-terminated buffer, valid for the
// call. Nothing is copied; an undefined value gives the empty string.
// Converting a later argument can run Perl code (a tied FETCH, an overload, a
// warning handler) that assigns to this scalar and moves or frees the buffer
// lent to the call; the handler then takes the text `again`, as the scalar
// now holds it, so the called function never reads a freed buffer.
struct String {
    using type = const char*;
    static bool quiet(SV* sv) { return plain_string(sv); }
    // `lent` tells whether the text is the scalar's own buffer.
    static type from(pTHX_ SV* sv, bool& lent) {
        // sv_2pv of a POK scalar without get-magic returns its own buffer.
        if (plain_string(sv)) [[likely]] {
            lent = true;
            return SvPVX(sv);
        }
        const type text = SvPV_nolen(sv);
        lent = lends_buffer(sv, text);
        return text;
    }
    static type from(pTHX_ SV* sv) {
        bool lent = false;
        return from(aTHX_ sv, lent);
    }
    static bool lends_buffer(SV* sv, type text) { return SvPOKp(sv) && SvPVX(sv) == text; }
    // Runs no magic and no Perl code: a scalar that now holds no text of its
    // own without calling an overload (undef, an overloaded object) gives "".
    static type again(pTHX_ SV* sv) {
        if (SvPOKp(sv)) return SvPVX(sv);
        if (!SvOK(sv) || SvAMAGIC(sv)) return "";
        return SvPV_nomg_nolen(sv);
    }
};

// Writable string: a pointer to the scalar's own buffer, for a function that
// writes its output there in place, within the string's present length.
// Beyond String's conversion it makes that buffer safe to write:
// - a read-only scalar (a literal constant, a read-only variable) dies with
//   Perl's own "Modification of a read-only value attempted", since a write
//   would change the constant for every later use;
// - a buffer that Perl shares between copies (copy-on-write) is given to
//   this scalar alone first, so the write lands in no other variable;
// - the string becomes the scalar's only value (numeric flags dropped), as
//   after any in-place string write in Perl, so no stale number survives it;
// - a string held as UTF-8 is turned into its bytes first (the same
//   characters, one byte each), since bytes written over UTF-8 would leave a
//   malformed string of another length; one with a character above 0xFF
//   cannot be, and dies with Perl's own "Wide character" message.
// Its length stays, and no set-magic runs. A value whose text is not a
// buffer of the scalar's own (a reference, an overloaded object, a glob)
// gets a private copy of that text, made mortal: the function writes there
// and the write is lost, as it would be in Perl's temporary text, but never
// reaches a constant that the temporary may share its buffer with.
struct WritableString {
    using type = char*;
    // A byte string and nothing else (no number beside it, no get-magic, no
    // UTF-8 flag), not read-only and not sharing its buffer: it passes every
    // check of `from` unchanged, and SvPOK_only would leave its flags as they are.
    static bool quiet(SV* sv) {
        constexpr U32 checked =
            SVf_OK | SVf_IVisUV | SVs_GMG | SVf_READONLY | SVf_PROTECT | SVf_IsCOW | SVf_UTF8;
        return (SvFLAGS(sv) & checked) == (SVf_POK | SVp_POK);
    }
    static type from(pTHX_ SV* sv) {
        if (quiet(sv)) [[likely]]
            return SvPVX(sv);
        if (SvREADONLY(sv)) croak_no_modify();
        STRLEN length = 0;
        char* text = SvPV(sv, length);
        if (!SvPOKp(sv) || SvPVX(sv) != text) return SvPVX(sv_2mortal(newSVpvn(text, length)));
        if (SvIsCOW(sv)) {
            sv_force_normal_flags(sv, 0);
            text = SvPVX(sv);
        }
        if (SvUTF8(sv)) {
            sv_utf8_downgrade_nomg(sv, false);
            text = SvPVX(sv);
        }
        (void)SvPOK_only(sv);
        return text;
    }
};

}  // namespace frame

#endif
