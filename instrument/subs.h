// The instrument subs, one row each, in registration order.
//
//   X(sub name, "parameter names", parameter kinds...)
//
// Every row becomes the handler XS_<package>_<sub name>, which calls the
// wrapper function perl_<sub name> (declared in wrappers.h), the usage message
// "Usage: <package>::<sub name>(<parameter names>)", and the registration of
// "<package>::<sub name>". The result kind follows from the wrapper's return
// type; the compiler checks the kinds against the wrapper's parameters.
#ifndef INSTRUMENT_SUBS_H
#define INSTRUMENT_SUBS_H

#include "frame/conversions.h"

#define INSTRUMENT_SUBS(X)                                             \
    X(set_debug_gpib, "val", frame::SignedInt)                         \
    X(set_gpib_timeout, "val", frame::SignedInt)                       \
    X(gpib_write, "address, command", frame::SignedInt, frame::String) \
    X(gpib_read, "address", frame::SignedInt)                          \
    X(gpib_query, "address, command", frame::SignedInt, frame::String)

#endif
