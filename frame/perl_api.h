// Perl's extension interface, included in one place.
//
// The standard headers come first: Perl's headers define macros with common
// names that would otherwise rewrite declarations in them.
#ifndef FRAME_PERL_API_H
#define FRAME_PERL_API_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#define PERL_NO_GET_CONTEXT  // every function that needs the interpreter gets it as an argument
#include <EXTERN.h>
#include <XSUB.h>
#include <perl.h>

// The interpreter's integers are what every conversion cuts from.
static_assert(sizeof(IV) == 8 && sizeof(UV) == 8, "the modules need a perl with 64-bit integers");

// Symbols that a module shows to the dynamic loader; everything else is hidden.
#define FRAME_EXPORT extern "C" __attribute__((visibility("default")))

#endif
