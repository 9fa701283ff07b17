// The sixteen C functions of the library. Each goes to the bench, or to
// the replay in its place, and then to the trace; which of them, the
// environment says once, at the first call.
#include <array>
#include <cstddef>

#pragma GCC visibility push(default)
#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#pragma GCC visibility pop

#include "entry/bench_calls.hpp"
#include "trace/call_recording.hpp"
#include "trace/call_table.hpp"

namespace {

using benchrig::CallId;

template <CallId id, typename... Args>
constexpr bool matches_table() {
    const auto params = benchrig::call_info(id).params();
    if (params.size() != sizeof...(Args)) return false;
    std::size_t index = 0;
    return (benchrig::carries<Args>(params[index++].kind) && ...);
}

// Kept out of line so that the plain path below compiles to a flag check
// and a jump to the bench.
template <CallId id, auto bench, typename... Args>
[[gnu::noinline]] int recorded(Args... args) noexcept {
    const std::array<benchrig::CallArgument, sizeof...(Args)> arguments{
        benchrig::CallArgument(args)...};
    auto on_bench = [&] { return bench(args...); };
    return benchrig::recorded_call(id, arguments, benchrig::BenchCall(on_bench));
}

template <CallId id, auto bench, typename... Args>
int dispatched(Args... args) {
    static_assert(matches_table<id, Args...>(), "the call table describes this signature");
    // Neither traced nor replayed: one flag check on the way to the bench.
    if (benchrig::plain_calls()) return bench(args...);
    return recorded<id, bench>(args...);
}

}  // namespace

extern "C" {

int set_debug_gpib(int level) {
    return dispatched<CallId::set_debug_gpib, bench_calls::set_debug_gpib>(level);
}

int set_gpib_timeout(int timeout_ms) {
    return dispatched<CallId::set_gpib_timeout, bench_calls::set_gpib_timeout>(timeout_ms);
}

int gpib_write(int address, const char* command, int length) {
    return dispatched<CallId::gpib_write, bench_calls::gpib_write>(address, command, length);
}

int gpib_read(int address, char* reply) {
    return dispatched<CallId::gpib_read, bench_calls::gpib_read>(address, reply);
}

int gpib_query(int address, const char* command, int length, char* reply) {
    return dispatched<CallId::gpib_query, bench_calls::gpib_query>(address, command, length, reply);
}

int jtag_set_debug(int level) {
    return dispatched<CallId::jtag_set_debug, bench_calls::jtag_set_debug>(level);
}

int jtag_reset(void) { return dispatched<CallId::jtag_reset, bench_calls::jtag_reset>(); }

int jtag_set_clock(int clock_hz) {
    return dispatched<CallId::jtag_set_clock, bench_calls::jtag_set_clock>(clock_hz);
}

int jtag_scan_ir(int chain_length, const char* datain, char* dataout) {
    return dispatched<CallId::jtag_scan_ir, bench_calls::jtag_scan_ir>(chain_length, datain,
                                                                       dataout);
}

int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return dispatched<CallId::jtag_scan_dr, bench_calls::jtag_scan_dr>(chain_length, datain,
                                                                       dataout);
}

int read_parallel_port(unsigned int address) {
    return dispatched<CallId::read_parallel_port, bench_calls::read_parallel_port>(address);
}

int write_parallel_port(unsigned int address, unsigned int value) {
    return dispatched<CallId::write_parallel_port, bench_calls::write_parallel_port>(address,
                                                                                     value);
}

int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char* datain, char* dataout) {
    return dispatched<CallId::parallel_port_scan, bench_calls::parallel_port_scan>(
        si_pin, so_pin, clk_pin, datain, dataout);
}

int VTXScanSetPin(unsigned int pin, int level) {
    return dispatched<CallId::VTXScanSetPin, bench_calls::VTXScanSetPin>(pin, level);
}

int VTXScanGetPin(unsigned int pin, signed char* level) {
    return dispatched<CallId::VTXScanGetPin, bench_calls::VTXScanGetPin>(pin, level);
}

int VTXScanSetWaitTime(int wait_us) {
    return dispatched<CallId::VTXScanSetWaitTime, bench_calls::VTXScanSetWaitTime>(wait_us);
}

}  // extern "C"
