// The parallel-port family's library functions on the bench's side: a
// register access or a whole scan under the ports' lock, with its debug line
// (under the JTAG debug level) printed once the lock is released.
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/debug_output.hpp"
#include "bench/parallel_port_debug.hpp"
#include "bench/parallel_port_scan.hpp"
#include "entry/bench_calls.hpp"
#include "entry/call_guard.hpp"
#include "process/process_bench.hpp"

namespace {

bool debugging() {
    return benchrig::library_settings().jtag_debug.load(std::memory_order_relaxed) > 0;
}

// One register access of the parallel port: a read, or a write of `value`.
// Accesses the port refuses or ignores are logged under the JTAG debug level.
int run_port_access(unsigned int address, std::optional<unsigned int> value) {
    benchrig::PortAccess access;
    // A read tests nothing of `value`: optimised, `value && *value > 0xff`
    // may look at the empty optional's bytes, which memcheck reports.
    if (!value) {
        access = benchrig::process_bench().lock_ports().backend.read(address);
    } else if (*value > 0xff) {
        access = {BENCHRIG_E_BAD_ARGUMENT, "value above 0xFF"};
    } else {
        access = benchrig::process_bench().lock_ports().backend.write(
            address, static_cast<std::uint8_t>(*value));
    }
    if (access.result < 0 && debugging()) {
        benchrig::debug_line("pport",
                             value ? benchrig::write_refused_line(address, *value, access.refusal)
                                   : benchrig::read_refused_line(address, access.refusal));
    }
    return access.result;
}

}  // namespace

namespace bench_calls {

using benchrig::guarded;

int read_parallel_port(unsigned int address) {
    return guarded([&] { return run_port_access(address, std::nullopt); });
}

int write_parallel_port(unsigned int address, unsigned int value) {
    return guarded([&] { return run_port_access(address, value); });
}

int parallel_port_scan(int si_pin, int so_pin, int clk_pin, const char* datain, char* dataout) {
    return guarded([&] {
        const benchrig::ScanWiring wiring{si_pin, so_pin, clk_pin};
        benchrig::ScanOutcome outcome;
        // The scan-out goes into the caller's string as it stands, never past it.
        std::span<char> out;
        if (datain == nullptr || dataout == nullptr) {
            outcome = {BENCHRIG_E_NULL_POINTER,
                       datain == nullptr ? "datain is null" : "dataout is null"};
        } else {
            out = std::span<char>(dataout, std::strlen(dataout));
            // All its bits under one lock: no other thread's access comes between them.
            auto ports = benchrig::process_bench().lock_ports();
            outcome = benchrig::scan_through_pins(ports.backend, wiring, datain, out);
        }
        if (debugging()) {
            const std::size_t written =
                outcome.result > 0 ? static_cast<std::size_t>(outcome.result) : 0;
            benchrig::debug_line(
                "pport", benchrig::scan_line(wiring, datain == nullptr ? "" : datain,
                                             std::string_view(out.data(), written), outcome));
        }
        return outcome.result;
    });
}

}  // namespace bench_calls
