// The handler of one Perl sub: count check, conversions, one call, result.
//
// A sub is declared by its called function and the kinds of its parameters;
// its result kind follows from the function's return type:
//   void          none: the void-sub protocol, an empty list
//   std::int32_t  integer: the calling op's target, sign-extended to IV
//   SV*           string: the new scalar, made mortal
// Perl's croak and every conversion may leave through longjmp, so nothing
// here has a destructor and no C++ exception is ever in flight.
#ifndef FRAME_HANDLER_H
#define FRAME_HANDLER_H

#include <array>
#include <concepts>
#include <tuple>

#include "boot.h"
#include "conversions.h"
#include "names.h"

namespace frame {

// Number of names in a list such as "address, command" ("" has none), so a
// sub's declared names and its parameter kinds can be checked against each
// other when the module is compiled.
constexpr std::size_t count_names(const char* names) {
    if (*names == '\0') return 0;
    std::size_t count = 1;
    for (; *names != '\0'; ++names)
        if (*names == ',') ++count;
    return count;
}

template <class... Kinds>
using Arguments = std::tuple<typename Kinds::type...>;

// A kind whose value points into its scalar's buffer (String).
template <class Kind>
concept LendsBuffer = requires(SV* sv, typename Kind::type value) {
    { Kind::lends_buffer(sv, value) } -> std::same_as<bool>;
};

template <class Kind>
inline typename Kind::type convert_one(pTHX_ SV* sv, bool& lent, bool& quiet) {
    quiet = Kind::quiet(sv);
    if constexpr (LendsBuffer<Kind>)
        return Kind::from(aTHX_ sv, lent);
    else
        return Kind::from(aTHX_ sv);
}

// Converts ST(0), ST(1), ... in order: the elements of a braced list are
// evaluated left to right, so the first argument is always converted first.
// The slot is ST(I)'s, indexed in pointer width so that each argument is one
// load; the stack base is read again for each, since a conversion that runs
// Perl code may move the stack. `lent` records which values point into their
// own scalar's buffer, `quiet` which conversions certainly ran no Perl code.
template <class... Kinds, std::size_t... I>
inline Arguments<Kinds...> convert(pTHX_ I32 ax, std::array<bool, sizeof...(Kinds)>& lent,
                                   std::array<bool, sizeof...(Kinds)>& quiet,
                                   std::index_sequence<I...>) {
    const std::ptrdiff_t first = ax;
    return Arguments<Kinds...>{convert_one<Kinds>(
        aTHX_ PL_stack_base[first + static_cast<std::ptrdiff_t>(I)], lent[I], quiet[I])...};
}

// Whether every conversion after the one at `index` ran no Perl code.
template <std::size_t N>
constexpr bool quiet_after(const std::array<bool, N>& quiet, std::size_t index) {
    for (std::size_t j = index + 1; j < N; ++j)
        if (!quiet[j]) return false;
    return true;
}

// Once every argument is converted: a lent buffer that a later conversion's
// code moved or freed is taken again from its scalar. The last argument has
// no later conversion, and when no later conversion ran Perl code, nothing can
// have touched the buffer; an untouched scalar keeps the pointer it lent.
template <class... Kinds, std::size_t... I>
inline void settle(pTHX_ I32 ax, Arguments<Kinds...>& args,
                   const std::array<bool, sizeof...(Kinds)>& lent,
                   const std::array<bool, sizeof...(Kinds)>& quiet, std::index_sequence<I...>) {
    PERL_UNUSED_VAR(ax);
    PERL_UNUSED_CONTEXT;
    (
        [&] {
            if constexpr (LendsBuffer<Kinds> && I + 1 < sizeof...(Kinds)) {
                SV* const sv = ST(static_cast<I32>(I));
                if (lent[I] && !quiet_after(quiet, I) &&
                    !Kinds::lends_buffer(sv, std::get<I>(args)))
                    std::get<I>(args) = Kinds::again(aTHX_ sv);
            }
        }(),
        ...);
}

// A writable string lends its buffer to be written: it must be the last
// parameter, so that no later conversion's code can move that buffer.
template <class... Kinds>
constexpr bool writable_string_last() {
    constexpr bool writable[] = {std::is_same_v<Kinds, WritableString>..., false};
    for (std::size_t i = 0; i + 1 < sizeof...(Kinds); ++i)
        if (writable[i]) return false;
    return true;
}

// Stores an integer result in the target as sv_setiv_mg does.
inline void set_integer(pTHX_ SV* target, IV value) {
    // A bare SVt_IV (no read-only, reference, copy-on-write or UV flag; magic
    // needs a bigger type) with nothing tainted: sv_setiv would only set IOK
    // and the value there, and sv_setiv_mg would find no set-magic to run.
    constexpr U32 checked = SVTYPEMASK | SVf_THINKFIRST | SVf_IVisUV;
    if ((SvFLAGS(target) & checked) == SVt_IV && !TAINT_get) [[likely]] {
        SvFLAGS(target) |= SVf_IOK | SVp_IOK;
        target->sv_u.svu_iv = value;  // SvIV_set: a bare SVt_IV keeps its IV in the head
        return;
    }
    sv_setiv_mg(target, value);
}

// Inlined into each sub's exported handler, so that a call costs one function
// entry, as in an extension written out by hand.
template <auto Function, class... Kinds>
[[gnu::always_inline]] inline void handle(pTHX_ const char* usage) {
    using Result = std::invoke_result_t<decltype(Function), typename Kinds::type...>;
    static_assert(std::is_trivially_destructible_v<Arguments<Kinds...>>,
                  "arguments must survive a longjmp out of a later conversion");
    static_assert(writable_string_last<Kinds...>(), "a writable string is the last parameter");

    dXSARGS;
    PERL_UNUSED_VAR(sp);
    PERL_UNUSED_VAR(mark);
    if (items != static_cast<I32>(sizeof...(Kinds))) croak("%s", usage);

    std::array<bool, sizeof...(Kinds)> lent{};
    std::array<bool, sizeof...(Kinds)> quiet{};
    Arguments<Kinds...> args =
        convert<Kinds...>(aTHX_ ax, lent, quiet, std::index_sequence_for<Kinds...>{});
    settle<Kinds...>(aTHX_ ax, args, lent, quiet, std::index_sequence_for<Kinds...>{});

    if constexpr (std::is_void_v<Result>) {
        // Void-sub protocol: put the popped mark back while the function runs.
        // A function that takes it (and sets the stack itself) moves the
        // pointer back to the saved slot; otherwise the sub returns no value.
        I32* const saved = PL_markstack_ptr++;
        std::apply(Function, args);
        if (PL_markstack_ptr != saved) {
            PL_markstack_ptr = saved;
            XSRETURN_EMPTY;
        }
        return;
    } else if constexpr (std::is_same_v<Result, std::int32_t>) {
        dXSTARG;  // the op's own target, or a new mortal when it has none
        const std::int32_t result = std::apply(Function, args);
        set_integer(aTHX_ TARG, static_cast<IV>(result));
        ST(0) = TARG;
        XSRETURN(1);
    } else {
        static_assert(std::is_same_v<Result, SV*>,
                      "a called function returns nothing, a 32-bit int or a new SV*");
        SV* const result = std::apply(Function, args);
        ST(0) = sv_2mortal(result);
        XSRETURN(1);
    }
}

}  // namespace frame

// Defines the handler of one sub from its row: package, sub name, called
// function, its parameter names as one string, and their kinds. The usage
// message is assembled here, once for every sub.
#define FRAME_HANDLER(package, name, function, params, ...)                                     \
    FRAME_EXPORT XSPROTO(FRAME_HANDLER_NAME(package, name)) {                                   \
        static_assert(                                                                          \
            ::frame::count_names(params) == std::tuple_size_v<::frame::Arguments<__VA_ARGS__>>, \
            "parameter names and kinds of " #name " disagree");                                 \
        ::frame::handle<function __VA_OPT__(, ) __VA_ARGS__>(                                   \
            aTHX_ "Usage: " FRAME_STR(package) "::" #name "(" params ")");                      \
    }

// The registration entry of one sub: "<package>::<name>" and its handler.
#define FRAME_REGISTRATION(package, name) \
    ::frame::Registration{FRAME_STR(package) "::" #name, FRAME_HANDLER_NAME(package, name)},

#endif
