// The sixteen C entry points. Each checks its arguments, locks the bench,
// forwards to the family's back end and catches everything, so no
// exception crosses into C.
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

#include "bench.hpp"
#include "debug_output.hpp"
#include "escaped_text.hpp"
#include "parallel_port_debug.hpp"
#include "parallel_port_scan.hpp"

namespace {

using benchrig::GpibTransfer;
using benchrig::lock_bench;

template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return BENCHRIG_E_INTERNAL;
    }
}

// Copies as much of `text` as fits with its NUL into `out`.
std::size_t copy_text(std::string_view text, std::span<char> out) {
    const std::size_t count = std::min(text.size(), out.size() - 1);
    std::memcpy(out.data(), text.data(), count);
    out[count] = '\0';
    return count;
}

void debug_line(const std::string& line) { benchrig::debug_line("gpib", line); }

// Reports one finished transfer: waits out a timeout the back end owes, now
// that the bench is unlocked, and writes its debug lines in bus order.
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
            read = locked.bench.gpib->read(address, reply->size() - 1);
    }
    if (command) {
        report(settings, "write", address, written, *command);
        if (written.result < 0 || !reply) return written.result;
    }
    report(settings, "read", address, read, {});
    copy_text(read.data, *reply);
    return read.result;
}

int refuse_scan(int code, std::string_view why, char* dataout) {
    copy_text("ERROR: " + std::string(why), std::span<char>(dataout, BENCHRIG_JTAG_SCAN_CAPACITY));
    return code;
}

int jtag_scan(benchrig::ScanPath path, int chain_length, const char* datain, char* dataout) {
    if (dataout == nullptr) return BENCHRIG_E_NULL_POINTER;
    dataout[0] = '\0';
    return guarded([&] {
        if (datain == nullptr)
            return refuse_scan(BENCHRIG_E_NULL_POINTER, "null scan-in text", dataout);
        if (chain_length < 0)
            return refuse_scan(BENCHRIG_E_BAD_LENGTH, "negative chain length", dataout);
        benchrig::ScanOut out;
        {
            auto locked = lock_bench();
            out = locked.bench.jtag->scan(path, chain_length, datain);
        }
        copy_text(out.text, std::span<char>(dataout, BENCHRIG_JTAG_SCAN_CAPACITY));
        return out.result;
    });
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

extern "C" {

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
    if (level < 0) return BENCHRIG_E_BAD_ARGUMENT;
    return guarded([&] {
        lock_bench().bench.settings.jtag_debug = level;
        return BENCHRIG_OK;
    });
}

int jtag_reset(void) {
    return guarded([] { return lock_bench().bench.jtag->reset(); });
}

int jtag_set_clock(int clock_hz) {
    if (clock_hz <= 0) return BENCHRIG_E_BAD_ARGUMENT;
    return guarded([&] { return lock_bench().bench.jtag->set_clock(clock_hz); });
}

int jtag_scan_ir(int chain_length, const char* datain, char* dataout) {
    return jtag_scan(benchrig::ScanPath::instruction, chain_length, datain, dataout);
}

int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return jtag_scan(benchrig::ScanPath::data, chain_length, datain, dataout);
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

int VTXScanSetPin(unsigned int pin, int level) {
    return guarded([&] {
        auto locked = lock_bench();
        return locked.bench.scan_pins->set_pin(pin, level, locked.bench.settings.scan_wait_us);
    });
}

int VTXScanGetPin(unsigned int pin, signed char* level) {
    if (level == nullptr) return 0;
    try {
        auto locked = lock_bench();
        const auto read = locked.bench.scan_pins->get_pin(pin, locked.bench.settings.scan_wait_us);
        if (!read) return 0;
        *level = *read;
        return 1;
    } catch (...) {
        return 0;
    }
}

int VTXScanSetWaitTime(int wait_us) {
    if (wait_us < 0) return BENCHRIG_E_BAD_ARGUMENT;
    return guarded([&] {
        lock_bench().bench.settings.scan_wait_us = wait_us;
        return BENCHRIG_OK;
    });
}

}  // extern "C"
