// What the wrapper tests share: a soiled stack and the scalars they get back.
#ifndef WRAPPER_TEST_SUPPORT_HPP
#define WRAPPER_TEST_SUPPORT_HPP

#include <string>

#include "frame/perl_api.h"

namespace wrapper_test {

// Leaves non-NUL bytes on the stack where the wrapper's buffer will lie, so
// that a buffer the wrapper never initialised would not start with a lucky NUL.
[[gnu::noinline]] inline void soil_stack() {
    volatile char scratch[4096];
    for (auto& byte : scratch) byte = 'G';
}

// A scalar returned by a wrapper, released at the end of the test.
struct Returned {
    SV* sv;
    ~Returned() {
        if (sv != nullptr) {
            dTHX;
            SvREFCNT_dec(sv);
        }
    }
};

inline std::string bytes_of(SV* sv) {
    dTHX;
    STRLEN length = 0;
    const char* bytes = SvPV(sv, length);
    return std::string(bytes, length);
}

}  // namespace wrapper_test

#endif
