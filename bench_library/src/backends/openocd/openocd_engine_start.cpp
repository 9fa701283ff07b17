// How the chain gets its engine: OpenOCD started with the chain as one
// TAP, or one already running reached at its Tcl port, and the chain
// brought to where the library's calls start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <thread>

#include "backends/openocd/openocd_chain.hpp"
#include "backends/openocd/scan_hex.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::openocd {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t log_bound = 1 << 20;
constexpr int start_attempts = 3;

// The adapters whose scans OpenOCD bit-bangs through its generic code
// (bitbang.c and its like in ft232r and usb_blaster): an irscan ending in
// IRSHIFT leaves the TAP in Exit1-IR while OpenOCD takes it to be in
// Shift-IR, so the next drscan updates the IR, captures it again and
// shifts it, giving the IR scan-out.
constexpr std::array<std::string_view, 11> irshift_adapters{
    "remote_bitbang", "sysfsgpio", "linuxgpiod", "bcm2835gpio", "imx_gpio",   "am335xgpio",
    "parport",        "ep93xx",    "at91rm9200", "ft232r",      "usb_blaster"};

// A TCP port on loopback that nothing listens on now, for OpenOCD's Tcl
// server; OpenOCD binds it a moment later, and a lost race is retried.
int free_port() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

}  // namespace

std::optional<OpenocdChain::Engine> OpenocdChain::connect_running(std::string& why) {
    auto rpc = TclRpcClient::connect(settings_.tcl_host, settings_.tcl_port, deadline_, why);
    if (!rpc) {
        why = "cannot reach the OpenOCD at " + settings_.tcl_host + ":" +
              std::to_string(settings_.tcl_port) + " (" + why + ")";
        return std::nullopt;
    }
    return Engine{
        .output = nullptr, .process = std::nullopt, .rpc = std::move(*rpc), .adapter = {}};
}

std::vector<std::string> OpenocdChain::engine_arguments(const std::string& path, int port) const {
    std::vector<std::string> args{path};
    const auto command = [&](std::string text) {
        args.emplace_back("-c");
        args.push_back(std::move(text));
    };
    // Reachable from this machine only, and only through the one port
    // the library uses.
    command("bindto 127.0.0.1");
    command("telnet_port disabled");
    command("gdb_port disabled");
    command("tcl_port " + std::to_string(port));
    // The simulated controller's clock until a script sets one; the
    // adapter's config may choose its own.
    command("adapter speed 1000");
    if (!settings_.config.empty()) {
        args.emplace_back("-f");
        args.push_back(settings_.config);
    }
    for (const std::string& line : settings_.commands) command(line);
    command("if {[catch {transport select jtag}]} {}");
    command("jtag newtap benchrig chain -irlen " + std::to_string(ir_length_));
    // No chain examination at start: the one TAP stands for several
    // devices, which OpenOCD would take for TAPs of their own.
    command("proc jtag_init {} {}");
    return args;
}

std::optional<OpenocdChain::Engine> OpenocdChain::start(JtagOutcome& outcome, std::string& why) {
    const auto path = find_program(settings_.program);
    if (!path) {
        why = "cannot start openocd (" + settings_.program +
              (settings_.program.find('/') == std::string::npos ? " not found on PATH)"
                                                                : " is not an executable)");
        return std::nullopt;
    }
    for (int attempt = 1; attempt <= start_attempts; ++attempt) {
        const int port = free_port();
        auto output = std::make_unique<EngineOutput>(settings_.log, log_bound, log_kind_);
        const std::vector<std::string> args = engine_arguments(*path, port);
        std::optional<EngineProcess> process;
        try {
            process.emplace(*path, args, output->write_end());
            output->close_write_end();
            output->start_draining();
        } catch (const std::exception& e) {
            if (process) process->stop(deadline_);
            why = "cannot start openocd (" + std::string(e.what()) + ")";
            return std::nullopt;
        }
        std::optional<TclRpcClient> rpc;
        std::string refused;
        while (!rpc && Clock::now() < deadline_ && process->running()) {
            rpc = TclRpcClient::connect("127.0.0.1", port,
                                        std::min(deadline_, Clock::now() + 200ms), refused);
            if (!rpc) std::this_thread::sleep_for(5ms);
        }
        if (rpc) {
            outcome.log.push_back("openocd: started " + *path + " (pid " +
                                  std::to_string(process->pid()) + "), Tcl port " +
                                  std::to_string(port) + ", " + output->log_state());
            return Engine{.output = std::move(output),
                          .process = std::move(process),
                          .rpc = std::move(*rpc),
                          .adapter = {}};
        }
        const bool exited = !process->running();
        // An engine that exited has closed its output, all but at once.
        if (exited) output->drained_by(std::min(deadline_, Clock::now() + 300ms));
        const std::string error = output->last_error();
        if (exited && error.find("bind") != std::string::npos) continue;  // lost the port's race
        process->stop(deadline_);
        why = "openocd did not start: " +
              (exited ? "it " + process->exit_text() + (error.empty() ? "" : " (" + error + ")")
                      : std::string("its Tcl port did not open in time")) +
              see_log(output.get());
        return std::nullopt;
    }
    why = "openocd did not start: no free Tcl port after " + std::to_string(start_attempts) +
          " tries";
    return std::nullopt;
}

bool OpenocdChain::one_tap(std::string names, std::string& why) const {
    while (!names.empty() && (names.back() == '\n' || names.back() == ' ')) names.pop_back();
    if (names == settings_.tap) return true;
    why = "the OpenOCD at " + settings_.tcl_host + ":" + std::to_string(settings_.tcl_port) +
          " has the TAPs '" + names + "'; the library needs one TAP, " + settings_.tap +
          ", for the whole chain (jtag newtap " + settings_.tap.substr(0, settings_.tap.find('.')) +
          " " + settings_.tap.substr(settings_.tap.find('.') + 1) + " -irlen " +
          std::to_string(ir_length_) + ")";
    return false;
}

bool OpenocdChain::bring_up(Engine& engine, JtagOutcome& outcome, std::string& why) {
    EngineOutput* output = engine.output.get();
    const auto gone = [&](const RpcReply& reply, std::string_view doing) {
        std::string text(doing);
        if (reply.status == RpcReply::Status::closed) {
            text += ": it " + how_it_ended(engine);
            if (output && !output->last_error().empty()) text += " (" + output->last_error() + ")";
        } else if (reply.status == RpcReply::Status::timeout) {
            text += ": no reply within " + std::to_string(settings_.timeout.count()) + " ms";
        } else {
            text += ": " + reply.text;
        }
        why = text + see_log(output);
        return false;
    };
    RpcReply reply = engine.rpc.call("adapter name", deadline_);
    if (!reply.ran())
        return gone(reply,
                    engine.process ? "openocd did not start" : engine_name() + " did not answer");
    engine.adapter = reply.text;
    engine.ir_scan_out = settings_.ir_scan_out;
    if (engine.ir_scan_out == IrScanOut::automatic) {
        const bool bitbang = std::find(irshift_adapters.begin(), irshift_adapters.end(),
                                       engine.adapter) != irshift_adapters.end();
        engine.ir_scan_out = bitbang ? IrScanOut::irshift : IrScanOut::svf;
    }
    if (!engine.process) {
        reply = engine.rpc.call("jtag names", deadline_);
        if (!reply.ran()) return gone(reply, "openocd failed to list its TAPs");
        if (!one_tap(reply.text, why)) return false;
    }
    if (clock_khz_) {
        reply = engine.rpc.call("adapter speed " + std::to_string(*clock_khz_), deadline_);
        if (reply.lost()) return gone(reply, "openocd failed to set its clock");
    }
    // The chain as at power-on: every device in Test-Logic-Reset with what
    // it selects there, which the IR scan loads again so that OpenOCD lets
    // DR scans follow. The data path then shows the IDCODEs.
    const std::string tap = settings_.tap;
    reply = engine.rpc.call("pathmove RESET; irscan " + tap + " " + hex_of(reset_instructions_) +
                                "; drscan " + tap + " " + std::to_string(reset_data_.size()) + " 0",
                            deadline_);
    if (!reply.ran()) return gone(reply, "openocd failed to reset the chain");
    const auto read = scan_text_of(reply.text, reset_data_.size());
    if (!read || *read != reset_data_) {
        why = "the chain behind " + engine.adapter +
              " does not read as the bench file describes it: "
              "after reset its data path reads " +
              (read ? *read : reply.text) + ", not the IDCODEs " + reset_data_ +
              "; nothing is driven on it";
        return false;
    }
    ir_now_ = reset_instructions_;
    pins_.forget_instructions();
    outcome.log.push_back("openocd: adapter " + engine.adapter + ", chain of " +
                          std::to_string(model_.chain.size()) + " devices as TAP " + tap + " (IR " +
                          std::to_string(ir_length_) + " bits), IR scan-out by " +
                          std::string(ir_scan_out_info(engine.ir_scan_out).name));
    return true;
}

std::string OpenocdChain::how_it_ended(Engine& engine) const {
    // OpenOCD closes the connection as it exits: a moment's wait, within
    // the call's, tells how it ended.
    const auto until = std::min(deadline_, Clock::now() + 300ms);
    while (engine.process && engine.process->running() && Clock::now() < until)
        std::this_thread::sleep_for(2ms);
    if (engine.output) engine.output->drained_by(until);
    return engine.process && !engine.process->running() ? engine.process->exit_text()
                                                        : "closed its Tcl connection";
}

}  // namespace benchrig::openocd
