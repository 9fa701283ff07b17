// How the handlers store an integer result: frame::set_integer against
// Perl's own sv_setiv_mg, on targets of every kind a call can have, from the
// bare integer that takes the direct store to one with set-magic.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "frame/handler.h"

namespace {

// Shared by the magic callback, which can only report through a global, and the test body, which
// zeroes it before each pair of stores.
int set_magic_runs = 0;

int count_set_magic(pTHX_ SV*, MAGIC*) {
    ++set_magic_runs;
    return 0;
}

// Only the second slot, the set hook, is filled, so reading a target never changes the count.
const MGVTBL counting_vtbl = {nullptr, count_set_magic, nullptr, nullptr,
                              nullptr, nullptr,         nullptr, nullptr};

struct TargetCase {
    const char* what;
    std::function<SV*()> make;
    int set_magic_runs;  // on each of the two targets
};

const TargetCase target_cases[] = {
    {"bare integer",
     [] {
         dTHX;
         return newSViv(5);
     },
     0},
    {"new scalar",
     [] {
         dTHX;
         return newSV(0);
     },
     0},
    {"string",
     [] {
         dTHX;
         return newSVpvs("text");
     },
     0},
    {"float",
     [] {
         dTHX;
         return newSVnv(2.5);
     },
     0},
    {"unsigned integer",
     [] {
         dTHX;
         // UV_MAX does not fit an IV, so this target starts with SVf_IVisUV on; a store that left
         // it set would make -3 read as a huge unsigned number.
         return newSVuv(UV_MAX);
     },
     0},
    {"integer with set-magic",
     [] {
         dTHX;
         SV* const sv = newSViv(5);
         sv_magicext(sv, nullptr, PERL_MAGIC_ext, &counting_vtbl, nullptr, 0);
         return sv;
     },
     1},
};

// A public or private OK flag left from the old value, such as the string's POK, shows up as a
// difference under this mask.
constexpr U32 value_flags = SVf_OK | SVf_IVisUV | SVf_UTF8 | SVs_GMG | SVs_SMG | SVs_RMG;

}  // namespace

TEST(IntegerResult, StoresWhatPerlsOwnSetterStores) {
    dTHX;
    for (const TargetCase& c : target_cases) {
        for (const IV value : {IV{0}, IV{-3}, IV{INT32_MAX}, IV{INT32_MIN}}) {
            SCOPED_TRACE(std::string(c.what) + " <- " + std::to_string(value));
            // Both targets are made anew for every value, so each store meets the case's starting
            // state and not an earlier result.
            SV* const direct = c.make();
            SV* const reference = c.make();
            set_magic_runs = 0;
            frame::set_integer(aTHX_ direct, value);
            EXPECT_EQ(set_magic_runs, c.set_magic_runs);
            sv_setiv_mg(reference, value);
            // The counter is not reset between the two stores, so the magic case goes from 1 to 2
            // and the others stay at 0.
            EXPECT_EQ(set_magic_runs, 2 * c.set_magic_runs);
            EXPECT_EQ(SvIV(direct), value);
            EXPECT_EQ(SvTYPE(direct), SvTYPE(reference));
            EXPECT_EQ(SvFLAGS(direct) & value_flags, SvFLAGS(reference) & value_flags);
            SvREFCNT_dec(direct);
            SvREFCNT_dec(reference);
        }
    }
}
