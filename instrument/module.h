// The body of an instrument module, included once by each module's source
// after it has named its module (INSTRUMENT_MODULE) and the package of its
// subs (INSTRUMENT_PACKAGE). The three modules differ in nothing else.
#ifndef INSTRUMENT_MODULE_H
#define INSTRUMENT_MODULE_H

#include "frame/boot.h"
#include "frame/handler.h"
#include "instrument/subs.h"
#include "instrument/wrappers.h"

#define INSTRUMENT_HANDLER(name, params, ...) \
    FRAME_HANDLER(INSTRUMENT_PACKAGE, name, perl_##name, params __VA_OPT__(, ) __VA_ARGS__)
#define INSTRUMENT_REGISTRATION(name, ...) FRAME_REGISTRATION(INSTRUMENT_PACKAGE, name)

INSTRUMENT_SUBS(INSTRUMENT_HANDLER)

namespace {
constexpr frame::Registration registrations[] = {INSTRUMENT_SUBS(INSTRUMENT_REGISTRATION)};
}

// The source label is the module name: Perl records it as every sub's file.
FRAME_BOOT(INSTRUMENT_MODULE, FRAME_STR(INSTRUMENT_MODULE), registrations)

#endif
