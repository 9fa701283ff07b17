// The wrapper functions: one call into the instrument library each.
//
// They are exported under these plain names and may be called from native
// code without Perl, except that the ones returning a scalar create it in the
// Perl interpreter of the calling thread; the caller owns that scalar.
#ifndef INSTRUMENT_WRAPPERS_H
#define INSTRUMENT_WRAPPERS_H

#include <cstdint>

#include "frame/perl_api.h"

FRAME_EXPORT void perl_set_debug_gpib(std::int32_t val);
FRAME_EXPORT void perl_set_gpib_timeout(std::int32_t val);
FRAME_EXPORT void perl_gpib_write(std::int32_t address, const char* command);
FRAME_EXPORT SV* perl_gpib_read(std::int32_t address);
FRAME_EXPORT SV* perl_gpib_query(std::int32_t address, const char* command);

#endif
