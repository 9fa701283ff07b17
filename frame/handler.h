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

// Converts ST(0), ST(1), ... in order: the elements of a braced list are
// evaluated left to right, so the first argument is always converted first.
// The slot is ST(I)'s, indexed in pointer width so that each argument is one
// load; the stack base is read again for each, since a conversion that runs
// Perl code may move the stack.
template <class... Kinds, std::size_t... I>
inline Arguments<Kinds...> convert(pTHX_ I32 ax, std::index_sequence<I...>) {
    const std::ptrdiff_t first = ax;
    return Arguments<Kinds...>{
        Kinds::from(aTHX_ PL_stack_base[first + static_cast<std::ptrdiff_t>(I)])...};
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

    dXSARGS;
    PERL_UNUSED_VAR(sp);
    PERL_UNUSED_VAR(mark);
    if (items != static_cast<I32>(sizeof...(Kinds))) croak("%s", usage);

    const Arguments<Kinds...> args =
        convert<Kinds...>(aTHX_ ax, std::index_sequence_for<Kinds...>{});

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
