// The bench's side of the sixteen library functions. Each checks its
// arguments, locks the bench, forwards to the family's back end and catches
// everything, so no exception crosses into C. The C functions themselves
// (c_interface.cpp) call these unless a replay answers instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#pragma GCC visibility push(default)
#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#pragma GCC visibility pop

#include "bench/bench.hpp"
#include "entry/bench_calls.hpp"
#include "text/copy_text.hpp"
#include "bench/debug_output.hpp"
#include "text/escaped_text.hpp"
#include "bench/parallel_port_debug.hpp"
#include "bench/parallel_port_scan.hpp"
#include "entry/scan_in_check.hpp"

namespace {

using benchrig::copy_text;
using benchrig::GpibTransfer;
using benchrig::JtagChain;
using benchrig::JtagOutcome;
using benchrig::lock_bench;
using benchrig::ScanPath;

template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        if (benchrig::bench_refuses()) return BENCHRIG_E_BAD_BENCH;
        return body();
    } catch (...) {
        return BENCHRIG_E_INTERNAL;
    }
}

void debug_line(const std::string& line) { benchrig::debug_line("gpib", line); }

// Reports one finished transfer: waits out a timeout or a reply's delay the
// back end owes, now that the bench is unlocked, and writes its debug lines
// in bus order.
void report(const benchrig::BenchSettings& settings, std::string_view direction, int address,
            const GpibTransfer& transfer, std::string_view written) {
    const std::string what = std::string(direction) + " " + std::to_string(address);
    const bool writing = direction == "write";
    if (settings.gpib_debug && writing && transfer.result >= 0) {
        debug_line(what + " \"" + benchrig::escaped(written) + "\" (" +
                   std::to_string(written.size()) + " bytes)");
    }
    if (settings.gpib_debug) {
        for (const std::string& line : transfer.device_log)
            debug_line(std::to_string(address) + ": " + line);
    }
    if (transfer.timeout_owed)
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.gpib_timeout_ms));
    else if (transfer.wait_owed_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(transfer.wait_owed_ms));
    if (!settings.gpib_debug) return;
    if (transfer.result < 0 && !transfer.timeout_reason.empty()) {
        debug_line(what + ": timeout after " + std::to_string(settings.gpib_timeout_ms) + " ms (" +
                   transfer.timeout_reason + ")");
    } else if (transfer.result < 0) {
        debug_line(what + ": failed with " + std::to_string(transfer.result));
    } else if (!writing) {
        debug_line(what + " -> \"" + benchrig::escaped(transfer.data) + "\" (" +
                   std::to_string(transfer.data.size()) + " bytes)");
    }
}

bool valid_address(int address) { return address >= 0 && address <= BENCHRIG_GPIB_MAX_ADDRESS; }

// The argument errors every GPIB call can have, logged when debugging.
int refuse(std::string_view call, int address, int code, std::string_view why) {
    bool debug = false;
    {
        auto locked = lock_bench();
        debug = locked.bench.settings.gpib_debug;
    }
    if (debug)
        debug_line(std::string(call) + " " + std::to_string(address) + ": " + std::string(why));
    return code;
}

std::optional<int> check_address(std::string_view call, int address) {
    if (!valid_address(address)) {
        return refuse(call, address, BENCHRIG_E_BAD_ADDRESS, "bad address (valid 0 to 30)");
    }
    return std::nullopt;
}

std::optional<int> check_command(std::string_view call, int address, const char* command,
                                 int length) {
    if (command == nullptr) return refuse(call, address, BENCHRIG_E_NULL_POINTER, "null command");
    if (length < 0) {
        return refuse(call, address, BENCHRIG_E_BAD_LENGTH,
                      "negative length " + std::to_string(length));
    }
    return check_address(call, address);
}

using ReplyBuffer = std::span<char, BENCHRIG_GPIB_REPLY_CAPACITY>;

// One GPIB call: a write, a read or both. A query's write and read happen
// under one lock so no other thread's transfer comes between them.
int run_gpib(int address, std::optional<std::string_view> command,
             std::optional<ReplyBuffer> reply) {
    benchrig::BenchSettings settings;
    GpibTransfer written;
    GpibTransfer read;
    {
        auto locked = lock_bench();
        settings = locked.bench.settings;
        if (command) written = locked.bench.gpib->write(address, *command);
        if (reply && written.result >= 0)
            read = locked.bench.gpib->read(address, reply->size() - 1, settings.gpib_timeout_ms);
    }
    if (command) {
        report(settings, "write", address, written, *command);
        if (written.result < 0 || !reply) return written.result;
    }
    report(settings, "read", address, read, {});
    copy_text(read.data, *reply);
    return read.result;
}

void jtag_line(std::string_view text) { benchrig::debug_line("jtag", text); }

// An argument error of a JTAG or scan-pin call, printed when debugging.
int refuse_jtag(const std::string& line, int code) {
    bool debug = false;
    {
        auto locked = lock_bench();
        debug = locked.bench.settings.jtag_debug > 0;
    }
    if (debug) jtag_line(line);
    return code;
}

struct JtagRun {
    benchrig::BenchSettings settings;
    JtagOutcome outcome;
};

// One operation of the chain under the lock; its debug lines are printed
// once the bench is unlocked.
template <typename Operation>
JtagRun run_jtag(Operation&& operation) {
    JtagRun run;
    {
        auto locked = lock_bench();
        run.settings = locked.bench.settings;
        run.outcome = operation(*locked.bench.jtag);
    }
    if (run.settings.jtag_debug > 0) {
        for (const std::string& line : run.outcome.log) jtag_line(line);
    }
    return run;
}

int jtag_scan(ScanPath path, int chain_length, const char* datain, char* dataout) {
    const std::string_view what = path == ScanPath::instruction ? "IR scan" : "DR scan";
    if (dataout == nullptr) {
        return guarded([&] {
            return refuse_jtag(std::string(what) + " refused: null scan-out buffer",
                               BENCHRIG_E_NULL_POINTER);
        });
    }
    const std::span<char> out(dataout, BENCHRIG_JTAG_SCAN_CAPACITY);
    out[0] = '\0';
    try {
        if (const auto refusal = benchrig::check_scan_in(chain_length, datain)) {
            copy_text("ERROR: " + refusal->why, out);
            return refuse_jtag(std::string(what) + " refused: " + refusal->why, refusal->code);
        }
        const std::string_view bits(datain, static_cast<std::size_t>(chain_length));
        const JtagRun run = run_jtag([&](JtagChain& chain) { return chain.scan(path, bits); });
        if (run.outcome.result < 0) {
            copy_text("ERROR: " + run.outcome.scan_out, out);
        } else {
            copy_text(run.outcome.scan_out, out);
        }
        return run.outcome.result;
    } catch (...) {
        copy_text("ERROR: internal failure", out);
        return BENCHRIG_E_INTERNAL;
    }
}

void settle(int wait_us) {
    if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
}

// One register access of the parallel port: a read, or a write of `value`.
// Accesses the port refuses or ignores are logged under the JTAG debug level.
int run_port_access(unsigned int address, std::optional<unsigned int> value) {
    benchrig::PortAccess access;
    int debug = 0;
    {
        auto locked = lock_bench();
        debug = locked.bench.settings.jtag_debug;
        auto& port = *locked.bench.parallel_port;
        if (!value)
            access = port.read(address);
        else if (*value > 0xff)
            access = {BENCHRIG_E_BAD_ARGUMENT, "value above 0xFF"};
        else
            access = port.write(address, static_cast<std::uint8_t>(*value));
    }
    if (debug > 0 && access.result < 0) {
        benchrig::debug_line("pport",
                             value ? benchrig::write_refused_line(address, *value, access.refusal)
                                   : benchrig::read_refused_line(address, access.refusal));
    }
    return access.result;
}

}  // namespace

namespace bench_calls {

int set_debug_gpib(int level) {
    if (level < 0) return BENCHRIG_E_BAD_ARGUMENT;
    return guarded([&] {
        lock_bench().bench.settings.gpib_debug = level > 0;
        return BENCHRIG_OK;
    });
}

int set_gpib_timeout(int timeout_ms) {
    return guarded([&] {
        auto locked = lock_bench();
        if (timeout_ms < 0) {
            const bool debug = locked.bench.settings.gpib_debug;
            const int kept = locked.bench.settings.gpib_timeout_ms;
            locked.lock.unlock();
            if (debug) {
                debug_line("timeout " + std::to_string(timeout_ms) + " ms refused, kept " +
                           std::to_string(kept) + " ms");
            }
            return BENCHRIG_E_BAD_ARGUMENT;
        }
        locked.bench.settings.gpib_timeout_ms = timeout_ms;
        return BENCHRIG_OK;
    });
}

int gpib_write(int address, const char* command, int length) {
    return guarded([&] {
        if (auto refused = check_command("write", address, command, length)) return *refused;
        return run_gpib(address, std::string_view(command, static_cast<std::size_t>(length)),
                        std::nullopt);
    });
}

int gpib_read(int address, char* reply) {
    if (reply != nullptr) reply[0] = '\0';
    return guarded([&] {
        if (reply == nullptr)
            return refuse("read", address, BENCHRIG_E_NULL_POINTER, "null reply buffer");
        if (auto refused = check_address("read", address)) return *refused;
        return run_gpib(address, std::nullopt, ReplyBuffer(reply, BENCHRIG_GPIB_REPLY_CAPACITY));
    });
}

int gpib_query(int address, const char* command, int length, char* reply) {
    if (reply != nullptr) reply[0] = '\0';
    return guarded([&] {
        if (reply == nullptr)
            return refuse("query", address, BENCHRIG_E_NULL_POINTER, "null reply buffer");
        if (auto refused = check_command("query", address, command, length)) return *refused;
        return run_gpib(address, std::string_view(command, static_cast<std::size_t>(length)),
                        ReplyBuffer(reply, BENCHRIG_GPIB_REPLY_CAPACITY));
    });
}

int jtag_set_debug(int level) {
    return guarded([&] {
        int kept = 0;
        {
            auto locked = lock_bench();
            kept = locked.bench.settings.jtag_debug;
            if (level >= 0) locked.bench.settings.jtag_debug = level;
        }
        if (level >= 0) return BENCHRIG_OK;
        if (kept > 0) {
            jtag_line("debug level " + std::to_string(level) + " refused, kept " +
                      std::to_string(kept));
        }
        return BENCHRIG_E_BAD_ARGUMENT;
    });
}

int jtag_reset(void) {
    return guarded(
        [] { return run_jtag([](JtagChain& chain) { return chain.reset(); }).outcome.result; });
}

int jtag_set_clock(int clock_hz) {
    return guarded([&] {
        return run_jtag([&](JtagChain& chain) { return chain.set_clock(clock_hz); }).outcome.result;
    });
}

int jtag_scan_ir(int chain_length, const char* datain, char* dataout) {
    return jtag_scan(ScanPath::instruction, chain_length, datain, dataout);
}

int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return jtag_scan(ScanPath::data, chain_length, datain, dataout);
}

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
        int debug = 0;
        {
            auto locked = lock_bench();
            debug = locked.bench.settings.jtag_debug;
            if (datain == nullptr || dataout == nullptr) {
                outcome = {BENCHRIG_E_NULL_POINTER,
                           datain == nullptr ? "datain is null" : "dataout is null"};
            } else {
                out = std::span<char>(dataout, std::strlen(dataout));
                outcome =
                    benchrig::scan_through_pins(*locked.bench.parallel_port, wiring, datain, out);
            }
        }
        if (debug > 0) {
            const std::size_t written =
                outcome.result > 0 ? static_cast<std::size_t>(outcome.result) : 0;
            benchrig::debug_line(
                "pport", benchrig::scan_line(wiring, datain == nullptr ? "" : datain,
                                             std::string_view(out.data(), written), outcome));
        }
        return outcome.result;
    });
}

// The pin calls wait their settle time with the bench unlocked: a set after
// its Update has driven the pin, a read between making sure EXTEST drives
// the pins and capturing them.
int VTXScanSetPin(unsigned int pin, int level) {
    return guarded([&] {
        if (level != 0 && level != 1) {
            return refuse_jtag("set pin " + std::to_string(pin) + " to " + std::to_string(level) +
                                   " refused: the level is 0 or 1",
                               BENCHRIG_E_BAD_ARGUMENT);
        }
        const JtagRun run = run_jtag([&](JtagChain& chain) { return chain.set_pin(pin, level); });
        if (run.outcome.result == BENCHRIG_OK) settle(run.settings.scan_wait_us);
        return run.outcome.result;
    });
}

int VTXScanGetPin(unsigned int pin, signed char* level) {
    try {
        if (level == nullptr) {
            refuse_jtag("get pin " + std::to_string(pin) + " refused: null level pointer", 0);
            return 0;
        }
        const JtagRun prepared =
            run_jtag([&](JtagChain& chain) { return chain.prepare_pin_read(pin); });
        if (prepared.outcome.result < 0) return 0;
        settle(prepared.settings.scan_wait_us);
        const JtagRun read = run_jtag([&](JtagChain& chain) { return chain.read_pin(pin); });
        if (read.outcome.result < 0) return 0;
        *level = static_cast<signed char>(read.outcome.result);
        return 1;
    } catch (...) {
        return 0;
    }
}

int VTXScanSetWaitTime(int wait_us) {
    return guarded([&] {
        benchrig::BenchSettings kept;
        {
            auto locked = lock_bench();
            kept = locked.bench.settings;
            if (wait_us >= 0) locked.bench.settings.scan_wait_us = wait_us;
        }
        const std::string asked = "wait time " + std::to_string(wait_us) + " us";
        if (wait_us < 0) {
            if (kept.jtag_debug > 0) {
                jtag_line(asked + " refused, kept " + std::to_string(kept.scan_wait_us) + " us");
            }
            return BENCHRIG_E_BAD_ARGUMENT;
        }
        if (kept.jtag_debug > 0) jtag_line(asked + " set");
        return BENCHRIG_OK;
    });
}

}  // namespace bench_calls
