// The sixteen functions of the instrument library, one row each, in the
// header's order:
//
//   X(name, (C type, parameter name, kind)...)
//
// Every other list of them follows from this one: the call ids and the
// trace's call table (trace/call_table.hpp), the bench's own declarations
// (entry/bench_calls.hpp), the C definitions (entry/c_functions.cpp), the
// version script that exports them, and the test double's and the no-op
// library's function tables. The compiler checks each row's types against
// the header's declaration when the C definition is compiled. A kind names
// how the parameter reaches the library (trace/call_table.hpp, ParamKind).
//
// The version script is made from this file by CMake, which reads the
// name of every line that starts with "X(".
#ifndef BENCHRIG_FUNCTIONS_LIBRARY_FUNCTIONS_HPP
#define BENCHRIG_FUNCTIONS_LIBRARY_FUNCTIONS_HPP

// clang-format off
#define BENCHRIG_LIBRARY_FUNCTIONS(X) \
X(set_debug_gpib, (int, level, signed_int)) \
X(set_gpib_timeout, (int, timeout_ms, signed_int)) \
X(gpib_write, (int, address, signed_int), (const char*, command, counted_text), (int, length, signed_int)) \
X(gpib_read, (int, address, signed_int), (char*, reply, reply_buffer)) \
X(gpib_query, (int, address, signed_int), (const char*, command, counted_text), (int, length, signed_int), (char*, reply, reply_buffer)) \
X(jtag_set_debug, (int, level, signed_int)) \
X(jtag_reset) \
X(jtag_set_clock, (int, clock_hz, signed_int)) \
X(jtag_scan_ir, (int, chain_length, signed_int), (const char*, datain, scan_text), (char*, dataout, scan_buffer)) \
X(jtag_scan_dr, (int, chain_length, signed_int), (const char*, datain, scan_text), (char*, dataout, scan_buffer)) \
X(read_parallel_port, (unsigned int, address, unsigned_int)) \
X(write_parallel_port, (unsigned int, address, unsigned_int), (unsigned int, value, unsigned_int)) \
X(parallel_port_scan, (int, si_pin, signed_int), (int, so_pin, signed_int), (int, clk_pin, signed_int), (const char*, datain, text), (char*, dataout, text_in_place)) \
X(VTXScanSetPin, (unsigned int, pin, unsigned_int), (int, level, signed_int)) \
X(VTXScanGetPin, (unsigned int, pin, unsigned_int), (signed char*, level, level_out)) \
X(VTXScanSetWaitTime, (int, wait_us, signed_int))
// clang-format on

// BENCHRIG_EACH(M, params...) applies M to each (type, name, kind) of a row,
// separated by commas: BENCHRIG_EACH(BENCHRIG_PARAM_DECLARATION, ...) is a
// parameter list. A row has at most five parameters.
#define BENCHRIG_EACH(M, ...)                                                                  \
    __VA_OPT__(BENCHRIG_EACH_PICK(__VA_ARGS__, BENCHRIG_EACH5, BENCHRIG_EACH4, BENCHRIG_EACH3, \
                                  BENCHRIG_EACH2, BENCHRIG_EACH1)(M, __VA_ARGS__))
#define BENCHRIG_EACH_PICK(_1, _2, _3, _4, _5, chosen, ...) chosen
#define BENCHRIG_EACH1(M, a) M a
#define BENCHRIG_EACH2(M, a, b) M a, M b
#define BENCHRIG_EACH3(M, a, b, c) M a, M b, M c
#define BENCHRIG_EACH4(M, a, b, c, d) M a, M b, M c, M d
#define BENCHRIG_EACH5(M, a, b, c, d, e) M a, M b, M c, M d, M e

// The number of parameters of a row.
#define BENCHRIG_PARAM_COUNT(...) BENCHRIG_EACH_PICK(__VA_ARGS__ __VA_OPT__(, ) 5, 4, 3, 2, 1, 0)

#define BENCHRIG_PARAM_DECLARATION(type, name, kind) type name
#define BENCHRIG_PARAM_NAME(type, name, kind) name
#define BENCHRIG_PARAM_TYPE(type, name, kind) type

#endif
