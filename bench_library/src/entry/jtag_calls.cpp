// The JTAG family's library functions on the bench's side, the scan pins'
// among them: each checks its arguments, runs one operation of the chain
// under the chain's lock and prints the operation's debug lines once the
// lock is released.
#include <span>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/debug_output.hpp"
#include "entry/bench_calls.hpp"
#include "entry/call_guard.hpp"
#include "entry/scan_in_check.hpp"
#include "process/process_bench.hpp"
#include "text/copy_text.hpp"

namespace {

using benchrig::BenchSettings;
using benchrig::copy_text;
using benchrig::JtagChain;
using benchrig::JtagOutcome;
using benchrig::library_settings;
using benchrig::ScanPath;

void jtag_line(std::string_view text) { benchrig::debug_line("jtag", text); }

bool debugging() { return library_settings().jtag_debug.load(std::memory_order_relaxed) > 0; }

// An argument error of a JTAG or scan-pin call, printed when debugging.
int refuse_jtag(const std::string& line, int code) {
    if (debugging()) jtag_line(line);
    return code;
}

struct JtagRun {
    BenchSettings settings;
    JtagOutcome outcome;
};

// One operation of the chain under its lock; its debug lines are printed
// once the chain is unlocked.
template <typename Operation>
JtagRun run_jtag(Operation&& operation) {
    JtagRun run{.settings = benchrig::settings_now(), .outcome = {}};
    {
        auto chain = benchrig::process_bench().lock_jtag();
        run.outcome = operation(chain.backend);
    }
    if (run.settings.jtag_debug > 0) {
        for (const std::string& line : run.outcome.log) jtag_line(line);
    }
    return run;
}

int jtag_scan(ScanPath path, int chain_length, const char* datain, char* dataout) {
    const std::string_view what = path == ScanPath::instruction ? "IR scan" : "DR scan";
    if (dataout == nullptr) {
        return benchrig::guarded([&] {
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

}  // namespace

namespace bench_calls {

using benchrig::guarded;

int jtag_set_debug(int level) {
    return guarded([&] {
        auto& settings = library_settings();
        const int kept = settings.jtag_debug;
        if (level >= 0) {
            settings.jtag_debug = level;
            return BENCHRIG_OK;
        }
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

// The pin calls wait their settle time with the chain unlocked: a set after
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
        if (run.outcome.result == BENCHRIG_OK) benchrig::wait_us(run.settings.scan_wait_us);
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
        benchrig::wait_us(prepared.settings.scan_wait_us);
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
        auto& settings = library_settings();
        const int kept = settings.scan_wait_us;
        const bool debug = settings.jtag_debug > 0;
        if (wait_us >= 0) settings.scan_wait_us = wait_us;
        const std::string asked = "wait time " + std::to_string(wait_us) + " us";
        if (wait_us < 0) {
            if (debug) jtag_line(asked + " refused, kept " + std::to_string(kept) + " us");
            return BENCHRIG_E_BAD_ARGUMENT;
        }
        if (debug) jtag_line(asked + " set");
        return BENCHRIG_OK;
    });
}

}  // namespace bench_calls
