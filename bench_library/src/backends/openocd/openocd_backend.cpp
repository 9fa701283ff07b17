#include "backends/openocd/openocd_backend.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "backends/openocd/openocd_chain.hpp"
#include "sim/scan_board.hpp"

namespace benchrig::openocd {

namespace {

constexpr std::size_t longest_instruction_path = 64;

// The settings as the chain takes them; the faults of what they say go to
// `faults` when it is given.
OpenocdSettings read_settings(const BackendSettings& settings, ModelFaults* faults) {
    const auto fault = [&](std::string_view key, std::string message) {
        if (faults) faults->add(settings.path_of(key), std::move(message));
    };
    OpenocdSettings read;
    if (const auto* config = settings.text("config")) read.config = *config;
    if (const auto* commands = settings.texts("commands")) read.commands = *commands;
    if (const auto* program = settings.text("program")) read.program = *program;
    if (const auto* log = settings.text("log")) read.log = *log;
    if (const auto* tap = settings.text("tap")) read.tap = *tap;
    if (const auto* tcl = settings.text("tcl")) {
        const auto colon = tcl->rfind(':');
        int port = 0;
        try {
            if (colon != std::string::npos) port = std::stoi(tcl->substr(colon + 1));
        } catch (const std::exception&) {
            port = 0;
        }
        if (colon == std::string::npos || colon == 0 || port < 1 || port > 65535) {
            fault("tcl", "HOST:PORT of OpenOCD's Tcl server, a port from 1 to 65535");
        } else {
            read.tcl_host = tcl->substr(0, colon);
            read.tcl_port = port;
        }
        for (std::string_view key : {"config", "commands", "program", "log"}) {
            if (settings.has(key))
                fault(key, "with tcl the library starts no OpenOCD, so this key has no use");
        }
    } else {
        if (read.config.empty() && read.commands.empty())
            fault("config",
                  "name the adapter: config (an OpenOCD config file) or commands "
                  "(adapter driver ...), or tcl for an OpenOCD already running");
        if (settings.has("tap")) fault("tap", "only with tcl: the library names its own TAP");
        if (settings.has("program") && read.program.empty()) fault("program", "an empty program");
    }
    if (const auto timeout = settings.integer("timeout_ms")) {
        if (*timeout < 1 || *timeout > 600000)
            fault("timeout_ms", "a timeout from 1 to 600000 ms");
        else
            read.timeout = std::chrono::milliseconds(*timeout);
    }
    if (const auto* method = settings.text("ir_scan_out")) {
        if (*method == "auto")
            read.ir_scan_out = IrScanOut::automatic;
        else if (*method == "irshift")
            read.ir_scan_out = IrScanOut::irshift;
        else if (*method == "svf")
            read.ir_scan_out = IrScanOut::svf;
        else if (*method == "none")
            read.ir_scan_out = IrScanOut::none;
        else
            fault("ir_scan_out", "one of auto, irshift, svf, none, not " + *method);
    }
    return read;
}

}  // namespace

void check_jtag(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults) {
    read_settings(settings, &faults);
    // The chain and its board follow the rules the simulation holds them
    // to: the library drives the real chain by them.
    const std::size_t before = faults.size();
    sim::ScanBoard::check(model.jtag, faults);
    std::size_t ir_length = 0;
    for (const JtagDeviceModel& device : model.jtag.chain)
        ir_length += static_cast<std::size_t>(std::max(device.ir_length, 0));
    if (faults.size() == before && ir_length > longest_instruction_path)
        faults.add("jtag.chain",
                   "the devices' instruction registers add up to " + std::to_string(ir_length) +
                       " bits; through openocd at most 64 (its irscan takes a 64-bit value)");
}

void build_jtag(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    // A lock of its own: a call waiting on OpenOCD holds up no other family.
    assembly.bench.jtag.backend =
        std::make_unique<OpenocdChain>(model.jtag, read_settings(settings, nullptr));
}

}  // namespace benchrig::openocd
