#include "backends/openocd/openocd_chain.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/openocd/scan_hex.hpp"
#include "bench/backend_fault.hpp"
#include "model/jtag_lookup.hpp"

namespace benchrig::openocd {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view backend_name = "openocd";
const char* const calls_fail = "JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)";

std::string default_log() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/benchrig-openocd-" +
           std::to_string(::getpid()) + ".log";
}

// What a DR scan's failure says when the adapter has gone (the
// remote_bitbang peer closed, the USB probe unplugged).
bool adapter_gone(std::string_view message) {
    return message.find("jtag execute failed") != std::string_view::npos;
}

}  // namespace

OpenocdChain::OpenocdChain(const JtagModel& model, OpenocdSettings settings)
    : model_(model), settings_(std::move(settings)), pins_(model) {
    for (const JtagDeviceModel& device : model_.chain) {
        ir_length_ += static_cast<std::size_t>(device.ir_length);
        reset_instructions_ += std::string(reset_opcode(device).value_or(""));
        // Capture-IR loads ...01 in every device, as the simulation does.
        capture_ += std::string(static_cast<std::size_t>(device.ir_length) - 1, '0') + "1";
        if (device.idcode) {
            for (int bit = 31; bit >= 0; --bit)
                reset_data_ += ((*device.idcode >> bit) & 1) ? '1' : '0';
        } else {
            reset_data_ += '0';
        }
    }
    ir_now_ = reset_instructions_;
    // The default log is the run's scratch; a log the bench file names is its own.
    if (settings_.log.empty()) {
        settings_.log = default_log();
        if (!settings_.keep_log) log_kind_ = LogKind::scratch;
    }
}

OpenocdChain::~OpenocdChain() = default;

bool OpenocdChain::keep_after_fork(bool) noexcept {
    if (engine_) {
        engine_->rpc.close_after_fork();
        if (engine_->output) engine_->output->close_after_fork();
    }
    return false;
}

void OpenocdChain::report(const std::string& cause) {
    if (cause == reported_) return;
    reported_ = cause;
    backend_fault_line(Family::jtag, backend_name, cause);
}

void OpenocdChain::begin_call() {
    deadline_ = Clock::now() + settings_.timeout;
    start_allowed_ = true;
}

void OpenocdChain::give_up_engine() {
    if (engine_ && engine_->process) engine_->process->stop(deadline_);
    engine_.reset();
}

std::string OpenocdChain::engine_name() const {
    if (settings_.tcl_host.empty()) return "openocd";
    return "the OpenOCD at " + settings_.tcl_host + ":" + std::to_string(settings_.tcl_port);
}

std::string OpenocdChain::see_log(EngineOutput* output) {
    if (output == nullptr) return "";
    // From now on the chain's logs stay: a line has sent the reader there.
    output->keep_log();
    log_kind_ = LogKind::kept;
    return "; see " + output->log_state();
}

void OpenocdChain::fail(JtagOutcome& outcome, int code, const std::string& why, bool give_up) {
    outcome.result = code;
    outcome.scan_out = "openocd: " + why;
    outcome.log.push_back("openocd: " + why);
    if (!give_up) return;
    const bool ours = engine_ && engine_->process;
    give_up_engine();
    report(why + (ours ? "; openocd is started again at the next call"
                       : "; the library connects again at the next call"));
}

OpenocdChain::Engine* OpenocdChain::engine(JtagOutcome& outcome) {
    if (engine_ && engine_->process && !engine_->process->running()) {
        std::string why = "openocd " + engine_->process->exit_text();
        if (engine_->output) {
            engine_->output->drained_by(std::min(deadline_, Clock::now() + 300ms));
            if (!engine_->output->last_error().empty())
                why += " (" + engine_->output->last_error() + ")";
        }
        fail(outcome, BENCHRIG_E_UNREACHABLE, why, true);
    }
    if (engine_) return &*engine_;
    std::string why;
    const bool starts = settings_.tcl_host.empty();
    if (starts && std::exchange(start_allowed_, false)) deadline_ += start_allowance;
    std::optional<Engine> fresh = starts ? start(outcome, why) : connect_running(why);
    if (fresh && !bring_up(*fresh, outcome, why)) {
        if (fresh->process) fresh->process->stop(deadline_);
        fresh.reset();
    }
    if (!fresh) {
        fail(outcome, BENCHRIG_E_UNREACHABLE, why, false);
        report(why + "; " + calls_fail);
        return nullptr;
    }
    engine_.emplace(std::move(*fresh));
    reported_.clear();
    return &*engine_;
}

std::optional<std::string> OpenocdChain::run(std::string_view command, JtagOutcome& outcome) {
    Engine* e = engine(outcome);
    if (e == nullptr) return std::nullopt;
    const RpcReply reply = e->rpc.call(command, deadline_);
    if (reply.ran()) return reply.text;
    failed(*e, reply, command, outcome);
    return std::nullopt;
}

void OpenocdChain::failed(Engine& engine, const RpcReply& reply, std::string_view command,
                          JtagOutcome& outcome) {
    Engine* e = &engine;
    if (reply.status == RpcReply::Status::error) {
        if (adapter_gone(reply.text)) {
            fail(outcome, BENCHRIG_E_UNREACHABLE,
                 "openocd lost its adapter " + e->adapter + " (" + reply.text + ")", true);
        } else {
            fail(outcome, BENCHRIG_E_UNREACHABLE,
                 "openocd refused '" + std::string(command) + "': " + reply.text, false);
        }
        return;
    }
    std::string why;
    if (reply.status == RpcReply::Status::timeout) {
        why = "openocd did not answer within " + std::to_string(settings_.timeout.count()) + " ms";
    } else if (reply.status == RpcReply::Status::failed) {
        why = engine_name() + " did not answer: " + reply.text;
    } else {
        why = "openocd " + how_it_ended(*e);
        if (e->output && !e->output->last_error().empty())
            why += " (" + e->output->last_error() + ")";
    }
    fail(outcome, BENCHRIG_E_UNREACHABLE, why, true);
}

std::string OpenocdChain::scan_line(ScanPath path, std::string_view in,
                                    std::string_view out) const {
    return std::string(path == ScanPath::instruction ? "IR" : "DR") + " scan, " +
           std::to_string(in.size()) + " bits: in " + std::string(in) + " out " + std::string(out) +
           ", ends in Run-Test/Idle";
}

JtagOutcome OpenocdChain::reset() {
    begin_call();
    JtagOutcome outcome;
    pins_.reset();
    // A TMS reset, then the instructions it selects scanned in again, so
    // that OpenOCD lets a DR scan come next. Neither shows whether the
    // adapter is still there, so the data path is read too, which changes
    // nothing while every device holds IDCODE or BYPASS: it must show the
    // IDCODEs.
    const std::string command = "pathmove RESET; irscan " + settings_.tap + " " +
                                hex_of(reset_instructions_) + "; drscan " + settings_.tap + " " +
                                std::to_string(reset_data_.size()) + " 0";
    const auto reply = run(command, outcome);
    if (!reply) return outcome;
    ir_now_ = reset_instructions_;
    const auto read = scan_text_of(*reply, reset_data_.size());
    if (!read || *read != reset_data_) {
        fail(outcome, BENCHRIG_E_UNREACHABLE,
             "after reset the chain reads " + (read ? *read : *reply) + ", not the IDCODEs " +
                 reset_data_ + " the bench file gives",
             false);
        report(outcome.scan_out.substr(std::string_view("openocd: ").size()));
        return outcome;
    }
    outcome.log.push_back("reset: TMS 11111 -> Test-Logic-Reset, then IR " + reset_instructions_ +
                          " (what reset selects) through openocd");
    outcome.result = BENCHRIG_OK;
    return outcome;
}

JtagOutcome OpenocdChain::set_clock(int clock_hz) {
    begin_call();
    JtagOutcome outcome;
    const std::string asked = "clock " + std::to_string(clock_hz) + " Hz asked";
    const auto kept = [&] {
        return clock_khz_ ? std::to_string(*clock_khz_ * 1000) + " Hz"
                          : std::string("the adapter's");
    };
    // OpenOCD sets kHz, and 0 kHz would ask for adaptive clocking.
    if (clock_hz < 1000) {
        outcome.log.push_back(asked + ": refused (slowest 1000 Hz through openocd), kept " +
                              kept());
        outcome.result = BENCHRIG_E_BAD_ARGUMENT;
        return outcome;
    }
    const int khz = clock_hz / 1000;
    Engine* e = engine(outcome);
    if (e == nullptr) return outcome;
    const RpcReply reply = e->rpc.call("adapter speed " + std::to_string(khz), deadline_);
    if (reply.lost()) {
        failed(*e, reply, "adapter speed", outcome);
        return outcome;
    }
    unsigned long set_khz = 0;
    if (!reply.ran() || std::sscanf(reply.text.c_str(), "adapter speed: %lu kHz", &set_khz) != 1) {
        outcome.log.push_back(asked + ": the adapter " + e->adapter + " cannot set its clock" +
                              (reply.text.empty() ? "" : " (" + reply.text + ")") + ", kept " +
                              kept());
        outcome.result = BENCHRIG_E_NOT_IMPLEMENTED;
        return outcome;
    }
    clock_khz_ = static_cast<int>(set_khz);
    outcome.result = static_cast<int>(std::min<unsigned long>(set_khz * 1000, 2147483000ul));
    outcome.log.push_back(asked + ", " + std::to_string(outcome.result) +
                          " Hz set (adapter speed " + std::to_string(khz) + " kHz asked of " +
                          e->adapter + ")");
    return outcome;
}

std::optional<std::string> OpenocdChain::ir_scan(std::string_view bits, JtagOutcome& outcome) {
    Engine* e = engine(outcome);
    if (e == nullptr) return std::nullopt;
    std::optional<std::string> out;
    switch (e->ir_scan_out) {
        case IrScanOut::irshift: {
            // The IR is first loaded with what it holds, so the extra
            // Update-IR of this route changes nothing on the board.
            const std::string command = "irscan " + settings_.tap + " " + hex_of(ir_now_) +
                                        " -endstate IRSHIFT; drscan " + settings_.tap + " " +
                                        std::to_string(bits.size()) + " " + hex_of(bits);
            const auto reply = run(command, outcome);
            if (!reply) return std::nullopt;
            out = scan_text_of(*reply, bits.size());
            break;
        }
        case IrScanOut::svf:
            out = svf_ir_scan(bits, outcome);
            if (!out) return std::nullopt;
            break;
        case IrScanOut::automatic:
        case IrScanOut::none:
            fail(outcome, BENCHRIG_E_NOT_IMPLEMENTED,
                 "IR scans are refused: the adapter " + e->adapter +
                     " is set to give no IR scan-out (ir_scan_out: none)",
                 false);
            return std::nullopt;
    }
    if (!out) {
        fail(outcome, BENCHRIG_E_UNREACHABLE, "openocd gave a scan result that is not hex", false);
        return std::nullopt;
    }
    // The IR keeps the last bits shifted in, the captured bits moved along
    // behind a scan shorter than the path.
    ir_now_ = bits.size() >= ir_length_
                  ? std::string(bits.substr(0, ir_length_))
                  : std::string(bits) + capture_.substr(0, ir_length_ - bits.size());
    return out;
}

std::optional<std::string> OpenocdChain::svf_ir_scan(std::string_view bits, JtagOutcome& outcome) {
    // A SIR whose TDO check is bound to fail for any bit read as 1 prints
    // what it read. SVF resets the chain first; the instructions the scan
    // leaves are loaded once more afterwards so that OpenOCD lets a DR scan
    // follow.
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/benchrig-sir-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        fail(outcome, BENCHRIG_E_INTERNAL, "cannot write an SVF file in " + path, false);
        return std::nullopt;
    }
    const std::string zeros = "0x" + std::string((bits.size() + 3) / 4, '0');
    const std::string mask = hex_of(std::string(bits.size(), '1'));
    const std::string svf = "SIR " + std::to_string(bits.size()) + " TDI (" +
                            hex_of(bits).substr(2) + ") TDO (" + zeros.substr(2) + ") MASK (" +
                            mask.substr(2) + ");\n";
    const bool written = ::write(fd, svf.data(), svf.size()) == static_cast<ssize_t>(svf.size());
    ::close(fd);
    std::optional<std::string> reply;
    if (written) {
        const std::string after =
            bits.size() >= ir_length_
                ? std::string(bits.substr(0, ir_length_))
                : std::string(bits) + capture_.substr(0, ir_length_ - bits.size());
        reply = run("set r [capture {svf -quiet " + path + " -ignore_error}]; irscan " +
                        settings_.tap + " " + hex_of(after) + "; set r",
                    outcome);
    }
    ::unlink(path.c_str());
    if (!written) {
        fail(outcome, BENCHRIG_E_INTERNAL, "cannot write an SVF file in " + path, false);
        return std::nullopt;
    }
    if (!reply) return std::nullopt;
    const auto at = reply->find("READ = ");
    if (at == std::string::npos) return std::string(bits.size(), '0');  // every bit read matched 0
    const auto end = reply->find('\n', at);
    return scan_text_of(reply->substr(at + 7, end == std::string::npos ? end : end - at - 7),
                        bits.size());
}

JtagOutcome OpenocdChain::scan(ScanPath path, std::string_view bits) {
    begin_call();
    JtagOutcome outcome;
    pins_.forget_instructions();
    std::optional<std::string> out;
    if (path == ScanPath::instruction) {
        out = ir_scan(bits, outcome);
    } else {
        out = shift_data(bits, outcome);
        if (out) outcome.log.pop_back();  // its line is written below
    }
    if (!out) return outcome;
    outcome.log.push_back(scan_line(path, bits, *out));
    outcome.scan_out = std::move(*out);
    outcome.result = static_cast<int>(bits.size());
    return outcome;
}

bool OpenocdChain::load_instructions(std::string_view bits, JtagOutcome& outcome) {
    if (!run("irscan " + settings_.tap + " " + hex_of(bits), outcome)) return false;
    ir_now_ = std::string(bits);
    outcome.log.push_back("IR scan, " + std::to_string(bits.size()) + " bits: in " +
                          std::string(bits) + ", ends in Run-Test/Idle");
    return true;
}

std::optional<std::string> OpenocdChain::shift_data(std::string_view bits, JtagOutcome& outcome) {
    const auto reply =
        run("drscan " + settings_.tap + " " + std::to_string(bits.size()) + " " + hex_of(bits),
            outcome);
    if (!reply) return std::nullopt;
    auto out = scan_text_of(*reply, bits.size());
    if (!out) {
        fail(outcome, BENCHRIG_E_UNREACHABLE,
             "openocd gave a scan result that is not hex: " + *reply, false);
        return std::nullopt;
    }
    outcome.log.push_back(scan_line(ScanPath::data, bits, *out));
    return out;
}

JtagOutcome OpenocdChain::set_pin(unsigned int pin, int level) {
    begin_call();
    return pins_.set_pin(pin, level, *this);
}

JtagOutcome OpenocdChain::prepare_pin_read(unsigned int pin) {
    begin_call();
    return pins_.prepare_pin_read(pin, *this);
}

JtagOutcome OpenocdChain::read_pin(unsigned int pin) {
    begin_call();
    return pins_.read_pin(pin, *this);
}

}  // namespace benchrig::openocd
