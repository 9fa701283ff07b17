// The instrument subs, one row each, in registration order.
//
//   X(sub name, "parameter names", parameter kinds...)
//
// Every row becomes the handler XS_<package>_<sub name>, which calls the
// wrapper function perl_<sub name> (declared in wrappers.h), the usage message
// "Usage: <package>::<sub name>(<parameter names>)", and the registration of
// "<package>::<sub name>". The result kind follows from the wrapper's return
// type; the compiler checks the kinds against the wrapper's parameters.
// The JTAG and parallel-port subs are grouped by family, except that
// parallel_port_scan is registered last, after the scan-pin subs.
#ifndef INSTRUMENT_SUBS_H
#define INSTRUMENT_SUBS_H

#include "frame/conversions.h"

#define INSTRUMENT_SUBS(X)                                                              \
    X(set_debug_gpib, "val", frame::SignedInt)                                          \
    X(set_gpib_timeout, "val", frame::SignedInt)                                        \
    X(gpib_write, "address, command", frame::SignedInt, frame::String)                  \
    X(gpib_read, "address", frame::SignedInt)                                           \
    X(gpib_query, "address, command", frame::SignedInt, frame::String)                  \
    X(jtag_set_debug, "val", frame::SignedInt)                                          \
    X(jtag_reset, "")                                                                   \
    X(jtag_set_clock, "clock_freq", frame::SignedInt)                                   \
    X(jtag_scan_ir, "chain_length, datain", frame::SignedInt, frame::String)            \
    X(jtag_scan_dr, "chain_length, datain", frame::SignedInt, frame::String)            \
    X(read_parallel_port, "address", frame::Unsigned)                                   \
    X(write_parallel_port, "address, value", frame::Unsigned, frame::UnsignedByte)      \
    X(VTXScanSetPin, "Pin, Value", frame::Unsigned, frame::Truth)                       \
    X(VTXScanGetPin, "Pin", frame::Unsigned)                                            \
    X(VTXScanSetWaitTime, "wait_time", frame::SignedInt)                                \
    X(parallel_port_scan, "si_pin, so_pin, clk_pin, datain, dataout", frame::SignedInt, \
      frame::SignedInt, frame::SignedInt, frame::String, frame::WritableString)

#endif
