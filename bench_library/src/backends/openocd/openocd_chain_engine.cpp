// The openocd chain's engine: how OpenOCD is started (or one already
// running is reached) and how what it reaches is checked against the bench
// before any call drives it: the configs' TAPs, the IDCODEs after reset,
// and, when they differ, what the chain looks like.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

#include "backends/openocd/declared_taps.hpp"
#include "backends/openocd/engine_arguments.hpp"
#include "backends/openocd/openocd_chain.hpp"
#include "backends/openocd/scan_hex.hpp"
#include "model/chain_reading.hpp"

namespace benchrig::openocd {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t log_bound = 1 << 20;
constexpr int start_attempts = 3;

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

std::optional<TclRpcClient> OpenocdChain::reach_started(EngineProcess& process,
                                                        EngineOutput& output, int& listens) {
    // The port it listens on is the library's or one a config asks for;
    // the library's Tcl says which before OpenOCD opens it.
    while (listens == 0 && Clock::now() < deadline_ && process.running()) {
        listens = std::atoi(output.note(tcl_port_note).c_str());
        if (listens == 0) std::this_thread::sleep_for(2ms);
    }
    std::optional<TclRpcClient> rpc;
    std::string refused;
    while (listens != 0 && !rpc && Clock::now() < deadline_ && process.running()) {
        rpc = TclRpcClient::connect("127.0.0.1", listens, std::min(deadline_, Clock::now() + 200ms),
                                    refused);
        if (!rpc) std::this_thread::sleep_for(5ms);
    }
    return rpc;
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
        const std::vector<std::string> args =
            engine_arguments({.program = *path,
                              .configs = settings_.configs,
                              .commands = settings_.commands,
                              .commands_path = settings_.commands_path,
                              .tcl_port = port,
                              .ir_length = tap_length()});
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
        int listens = 0;
        std::optional<TclRpcClient> rpc = reach_started(*process, *output, listens);
        if (rpc) {
            outcome.log.push_back("openocd: started " + *path + " (pid " +
                                  std::to_string(process->pid()) + "), Tcl port " +
                                  std::to_string(listens) + ", " + output->log_state());
            return Engine{.output = std::move(output),
                          .process = std::move(process),
                          .rpc = std::move(*rpc),
                          .adapter = {}};
        }
        const bool exited = !process->running();
        // An engine that exited has closed its output, all but at once.
        if (exited) output->drained_by(std::min(deadline_, Clock::now() + 300ms));
        process->stop(deadline_);
        // The library's Tcl refused what a config asks: its line says which.
        if (const std::string refusal = output->note(refusal_note); !refusal.empty()) {
            why = refusal;
            return std::nullopt;
        }
        const std::string error = output->last_error();
        // Lost the race for the port the library chose.
        if (exited && listens == port && error.find("bind") != std::string::npos) continue;
        why = "openocd did not start: " +
              (exited         ? "it " + process->exit_text() + error_detail(output.get())
               : listens == 0 ? std::string("it did not come to open its Tcl port in time")
                              : "its Tcl port 127.0.0.1:" + std::to_string(listens) +
                                    " did not open in time") +
              see_log(output.get());
        return std::nullopt;
    }
    why = "openocd did not start: no free Tcl port after " + std::to_string(start_attempts) +
          " tries";
    return std::nullopt;
}

std::string OpenocdChain::error_detail(const EngineOutput* output) {
    if (output == nullptr) return "";
    const std::string error = output->last_error();
    if (error.empty()) return "";
    // An adapter that reaches its probe over the network said where it
    // went before it failed to get there.
    const std::string to = output->connecting();
    const bool connecting = !to.empty() && (error.find("connect") != std::string::npos ||
                                            error.find("getaddrinfo") != std::string::npos);
    return " (" + (connecting ? "connecting to " + to + ": " : std::string()) + error + ")";
}

bool OpenocdChain::check_declared_taps(Engine& engine, std::string& why) {
    const RpcReply reply =
        engine.rpc.call("set ::" + std::string(declared_taps_variable), deadline_);
    if (!reply.ran()) {
        why = "openocd failed to list the TAPs its configs declare: " + reply.text +
              see_log(engine.output.get());
        return false;
    }
    std::vector<DeclaredTap> declared;
    for (DeclaredTap& tap : taps_in_scan_chain(reply.text)) {
        // A TAP a config leaves disabled (one behind a TAP router) is not
        // in the chain after reset.
        if (tap.enabled && tap.name != own_tap) declared.push_back(std::move(tap));
    }
    if (declared.empty()) return true;
    if (const auto mismatch = declared_taps_mismatch(model_, declared)) {
        why = *mismatch + "; nothing is driven on the chain";
        return false;
    }
    for (const DeclaredTap& tap : declared) engine.declared_taps.push_back(tap.name);
    return true;
}

std::string OpenocdChain::set_aside_again(const Engine& engine) {
    return engine.declared_taps.empty() ? "" : std::string(set_aside_command) + "; ";
}

std::string OpenocdChain::chain_mismatch(Engine& engine, std::string_view read) {
    // The data path after reset and the instruction capture, each with
    // ones shifted in behind, so that where the chain ends shows.
    const std::array<ProbeScan, 2> scans{
        {{ScanPath::data, std::string(reset_data_.size() + chain_reading_margin, '1')},
         {ScanPath::instruction, std::string(ir_length_ + chain_reading_margin, '1')}}};
    const std::string bypass(ir_length_, '1');
    const SvfRun run = svf_run(engine, scans, bypass);
    ir_now_ = bypass;
    dr_by_svf_ = false;
    pins_.forget_instructions();
    if (run.outs.empty())
        return read.find_first_not_of("01") == std::string_view::npos
                   ? describe_chain_mismatch(model_, idcodes_in(read), std::nullopt)
                   : "after reset its data path reads " + std::string(read);
    return describe_chain_mismatch(model_, idcodes_in(run.outs[0]), run.outs[1]);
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
