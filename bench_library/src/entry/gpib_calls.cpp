// The GPIB family's library functions on the bench's side: each checks its
// arguments, takes the lock of the instrument it addresses (the GPIB bus's,
// on a bus without locks of its instruments) for its transfers and reports
// them once the lock is released.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/debug_output.hpp"
#include "entry/bench_calls.hpp"
#include "entry/call_guard.hpp"
#include "process/process_bench.hpp"
#include "text/copy_text.hpp"
#include "text/escaped_text.hpp"

namespace {

using benchrig::BenchSettings;
using benchrig::copy_text;
using benchrig::GpibTransfer;
using benchrig::library_settings;
using benchrig::process_bench;

void debug_line(const std::string& line) { benchrig::debug_line("gpib", line); }

// Reports one finished transfer: waits out a timeout or a reply's delay the
// back end owes, now that the bus is unlocked, and writes its debug lines
// in bus order.
void report(const BenchSettings& settings, std::string_view direction, int address,
            const GpibTransfer& transfer, std::string_view written) {
    // Most calls have nothing to report: not a string is made for them.
    if (!settings.gpib_debug && !transfer.timeout_owed && transfer.wait_owed_ms <= 0) return;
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
        benchrig::wait_ms(settings.gpib_timeout_ms);
    else
        benchrig::wait_ms(transfer.wait_owed_ms);
    if (!settings.gpib_debug) return;
    if (transfer.result < 0 && !transfer.timeout_reason.empty()) {
        debug_line(what + ": timeout after " + std::to_string(settings.gpib_timeout_ms) + " ms (" +
                   transfer.timeout_reason + ")");
    } else if (transfer.result < 0 && !transfer.failure.empty()) {
        debug_line(what + ": " + transfer.failure + " (" + std::to_string(transfer.result) + ")");
    } else if (transfer.result < 0) {
        debug_line(what + ": failed with " + std::to_string(transfer.result));
    } else if (!writing) {
        debug_line(what + " -> \"" + benchrig::escaped(transfer.data) + "\" (" +
                   std::to_string(transfer.data.size()) + " bytes)");
    }
    // A real bus says where the transfer went, on a line of its own so that
    // the lines above keep their form.
    if (!transfer.route.empty()) debug_line(what + " via " + transfer.route);
}

bool valid_address(int address) { return address >= 0 && address <= BENCHRIG_GPIB_MAX_ADDRESS; }

// The argument errors every GPIB call can have, logged when debugging.
int refuse(std::string_view call, int address, int code, std::string_view why) {
    if (library_settings().gpib_debug.load(std::memory_order_relaxed))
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
// under one lock so no other thread's transfer to that instrument comes
// between them.
int run_gpib(int address, std::optional<std::string_view> command,
             std::optional<ReplyBuffer> reply) {
    const BenchSettings settings = benchrig::settings_now();
    GpibTransfer written;
    GpibTransfer read;
    {
        auto bus = process_bench().lock_gpib_at(address);
        if (command) written = bus.backend.write(address, *command);
        if (reply && written.result >= 0)
            read = bus.backend.read(address, reply->size() - 1, settings.gpib_timeout_ms);
    }
    if (command) {
        report(settings, "write", address, written, *command);
        if (written.result < 0 || !reply) return written.result;
    }
    report(settings, "read", address, read, {});
    copy_text(read.data, *reply);
    return read.result;
}

}  // namespace

namespace bench_calls {

using benchrig::guarded;

int set_debug_gpib(int level) {
    if (level < 0) return BENCHRIG_E_BAD_ARGUMENT;
    return guarded([&] {
        library_settings().gpib_debug = level > 0;
        return BENCHRIG_OK;
    });
}

int set_gpib_timeout(int timeout_ms) {
    return guarded([&] {
        auto& settings = library_settings();
        if (timeout_ms < 0) {
            if (settings.gpib_debug) {
                debug_line("timeout " + std::to_string(timeout_ms) + " ms refused, kept " +
                           std::to_string(settings.gpib_timeout_ms.load()) + " ms");
            }
            return BENCHRIG_E_BAD_ARGUMENT;
        }
        settings.gpib_timeout_ms = timeout_ms;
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

}  // namespace bench_calls
