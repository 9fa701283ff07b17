#include "backends/openocd/openocd_chain.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/openocd/engine_arguments.hpp"
#include "backends/openocd/scan_hex.hpp"
#include "bench/backend_fault.hpp"
#include "model/chain_reading.hpp"
#include "model/jtag_lookup.hpp"

namespace benchrig::openocd {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view backend_name = "openocd";

// The adapters whose scans OpenOCD bit-bangs through its generic code
// (bitbang.c and its like in ft232r and usb_blaster): an irscan ending in
// IRSHIFT leaves the TAP in Exit1-IR while OpenOCD takes it to be in
// Shift-IR, so the next drscan updates the IR, captures it again and
// shifts it, giving the IR scan-out.
constexpr std::array<std::string_view, 11> irshift_adapters{
    "remote_bitbang", "sysfsgpio", "linuxgpiod", "bcm2835gpio", "imx_gpio",   "am335xgpio",
    "parport",        "ep93xx",    "at91rm9200", "ft232r",      "usb_blaster"};

const char* const calls_fail = "JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)";

std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string default_log() {
    return temporary_directory() + "/benchrig-openocd-" + std::to_string(::getpid()) + ".log";
}

// What a DR scan's failure says when the adapter has gone (the
// remote_bitbang peer closed, the USB probe unplugged).
bool adapter_gone(std::string_view message) {
    return message.find("jtag execute failed") != std::string_view::npos;
}

}  // namespace

OpenocdChain::OpenocdChain(const JtagModel& model, OpenocdSettings settings)
    : settings_(std::move(settings)), pins_(model) {
    take_chain(model);
    // The default log is the run's scratch; a log the bench file names is its own.
    if (settings_.log.empty()) {
        settings_.log = default_log();
        if (!settings_.keep_log) log_kind_ = LogKind::scratch;
    }
}

OpenocdChain::~OpenocdChain() = default;

void OpenocdChain::take_chain(const JtagModel& model) {
    model_ = model;
    pins_ = ScanPins(model_);
    ir_length_ = 0;
    reset_instructions_.clear();
    capture_.clear();
    reset_known_ = true;
    for (const JtagDeviceModel& device : model_.chain) {
        const auto length = static_cast<std::size_t>(device.ir_length);
        ir_length_ += length;
        const auto opcode = reset_opcode(device);
        reset_known_ = reset_known_ && opcode.has_value();
        reset_instructions_ += opcode ? std::string(*opcode) : std::string(length, '1');
        // What each device's Capture-IR loads: a scan shorter than the path
        // leaves it in the IR behind the bits shifted in.
        capture_ += instruction_capture(device);
    }
    reset_data_ = reset_data_path(model_);
    ir_now_ = reset_instructions_;
    dr_by_svf_ = false;
}

void OpenocdChain::adopt(const JtagModel& found) {
    // The OpenOCD that read the chain has a TAP of the longest path; the
    // chain found gets one of its own length at the next call.
    give_up_engine();
    take_chain(found);
}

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

bool OpenocdChain::one_tap(std::string names, std::string& why) const {
    while (!names.empty() && (names.back() == '\n' || names.back() == ' ')) names.pop_back();
    if (names == settings_.tap) return true;
    why = "the OpenOCD at " + settings_.tcl_host + ":" + std::to_string(settings_.tcl_port) +
          " has the TAPs '" + names + "'; the library needs one TAP, " + settings_.tap +
          ", for the whole chain (jtag newtap " + settings_.tap.substr(0, settings_.tap.find('.')) +
          " " + settings_.tap.substr(settings_.tap.find('.') + 1) + " -irlen " +
          std::to_string(tap_length()) + ")";
    return false;
}

bool OpenocdChain::bring_up(Engine& engine, JtagOutcome& outcome, std::string& why) {
    EngineOutput* output = engine.output.get();
    const auto gone = [&](const RpcReply& reply, std::string_view doing) {
        std::string text(doing);
        if (reply.status == RpcReply::Status::closed) {
            text += ": it " + how_it_ended(engine) + error_detail(output);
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
    // The TAPs a config declares are set aside whatever they say; they are
    // checked against the chain once it is known.
    if (engine.process && !model_.detect && !check_declared_taps(engine, why)) return false;
    if (!engine.process) {
        reply = engine.rpc.call("jtag names", deadline_);
        if (!reply.ran()) return gone(reply, "openocd failed to list its TAPs");
        if (!one_tap(reply.text, why)) return false;
    }
    if (clock_khz_) {
        reply = engine.rpc.call("adapter speed " + std::to_string(*clock_khz_), deadline_);
        if (reply.lost()) return gone(reply, "openocd failed to set its clock");
    }
    if (model_.detect) {
        outcome.log.push_back("openocd: adapter " + engine.adapter + ", TAP " + settings_.tap +
                              " of " + std::to_string(tap_length()) +
                              " bits to detect the chain through SVF");
        return true;
    }
    // The chain as at power-on: every device in Test-Logic-Reset with what
    // it selects there. The data path then shows the IDCODEs.
    std::string read;
    reply = reset_and_read(engine, read);
    if (!reply.ran()) return gone(reply, "openocd failed to reset the chain");
    if (read != reset_data_) {
        why = "the chain behind " + engine.adapter +
              " does not read as the bench file describes it: " + chain_mismatch(engine, read) +
              "; nothing is driven on it";
        return false;
    }
    pins_.forget_instructions();
    std::string declared;
    for (const std::string& name : engine.declared_taps)
        declared += (declared.empty() ? "" : ", ") + name;
    outcome.log.push_back(
        "openocd: adapter " + engine.adapter + ", chain of " + std::to_string(model_.chain.size()) +
        " devices as TAP " + settings_.tap + " (IR " + std::to_string(ir_length_) + " bits)" +
        (declared.empty() ? "" : ", the configs' TAPs " + declared + " checked and set aside") +
        ", IR scan-out by " + std::string(ir_scan_out_info(engine.ir_scan_out).name));
    return true;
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
    Engine* e = engine(outcome);
    if (e == nullptr) return outcome;
    std::string read;
    const RpcReply reply = reset_and_read(*e, read);
    if (!reply.ran()) {
        failed(*e, reply, "reset", outcome);
        return outcome;
    }
    if (read != reset_data_) {
        fail(outcome, BENCHRIG_E_UNREACHABLE,
             "the chain no longer reads as the bench file describes it: " +
                 chain_mismatch(*engine_, read),
             false);
        report(outcome.scan_out.substr(std::string_view("openocd: ").size()));
        return outcome;
    }
    outcome.log.push_back(
        reset_known_ ? "reset: TMS 11111 -> Test-Logic-Reset, then IR " + reset_instructions_ +
                           " (what reset selects) through openocd"
                     : "reset: TMS 11111 -> Test-Logic-Reset through openocd's SVF, which "
                       "takes DR scans until an IR scan (the IDCODE opcode of a device known "
                       "by its IDCODE alone is not known)");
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
            out = svf_scan(ScanPath::instruction, bits, outcome);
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
    ir_now_ = instructions_after(bits);
    dr_by_svf_ = false;
    return out;
}

std::string OpenocdChain::instructions_after(std::string_view bits) const {
    // The IR keeps the last bits shifted in, the captured bits moved along
    // behind a scan shorter than the path.
    return bits.size() >= ir_length_
               ? std::string(bits.substr(0, ir_length_))
               : std::string(bits) + capture_.substr(0, ir_length_ - bits.size());
}

OpenocdChain::SvfRun OpenocdChain::svf_run(Engine& engine, std::span<const ProbeScan> scans,
                                           std::optional<std::string_view> after) {
    // One statement a line, so that a failed check's line number names its scan.
    std::string svf;
    for (const ProbeScan& scan : scans) {
        const std::size_t bits = scan.bits.size();
        svf += std::string(scan.path == ScanPath::instruction ? "SIR " : "SDR ") +
               std::to_string(bits) + " TDI (" + hex_of(scan.bits).substr(2) + ") TDO (" +
               std::string((bits + 3) / 4, '0') + ") MASK (" +
               hex_of(std::string(bits, '1')).substr(2) + ");\n";
    }
    std::string path = temporary_directory() + "/benchrig-svf-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    const bool written = ::write(fd, svf.data(), svf.size()) == static_cast<ssize_t>(svf.size());
    ::close(fd);
    SvfRun run;
    if (written)
        run.reply = engine.rpc.call(
            "set r [capture {svf -quiet " + path + " -ignore_error}]; " + set_aside_again(engine) +
                (after ? "irscan " + settings_.tap + " " + hex_of(*after) + "; " : std::string()) +
                "set r",
            deadline_);
    ::unlink(path.c_str());
    if (!run.reply || !run.reply->ran()) return run;
    // "tdo check error at line N", then "READ = 0x..."; a scan that read
    // only 0s passed its check and printed nothing.
    for (const ProbeScan& scan : scans) run.outs.emplace_back(scan.bits.size(), '0');
    std::string_view text = run.reply->text;
    constexpr std::string_view at_line = "at line ", read_mark = "READ = ";
    for (auto at = text.find(at_line); at != std::string_view::npos; at = text.find(at_line)) {
        text.remove_prefix(at + at_line.size());
        std::size_t line = 0;
        std::from_chars(text.data(), text.data() + text.size(), line);
        const auto mark = text.find(read_mark);
        if (mark == std::string_view::npos) break;
        const std::string_view hex =
            text.substr(mark + read_mark.size(), text.find('\n', mark) - mark - read_mark.size());
        if (line < 1 || line > scans.size()) continue;
        if (auto bits = scan_text_of(hex, scans[line - 1].bits.size()))
            run.outs[line - 1] = std::move(*bits);
    }
    return run;
}

std::optional<std::string> OpenocdChain::svf_scan(ScanPath path, std::string_view bits,
                                                  JtagOutcome& outcome) {
    // SVF resets the chain first. After an IR scan the instructions it
    // leaves are loaded once more, so that OpenOCD lets a DR scan follow; a
    // DR scan in what a reset selected leaves the registers as they are,
    // since a reset before it changes nothing there.
    Engine* e = engine(outcome);
    if (e == nullptr) return std::nullopt;
    const ProbeScan scan{path, std::string(bits)};
    std::optional<std::string> after;
    if (path == ScanPath::instruction) after = instructions_after(bits);
    SvfRun run = svf_run(*e, std::span(&scan, 1), after);
    if (!svf_ran(*e, run, outcome)) return std::nullopt;
    return std::move(run.outs.front());
}

bool OpenocdChain::svf_ran(Engine& engine, const SvfRun& run, JtagOutcome& outcome) {
    if (!run.reply) {
        fail(outcome, BENCHRIG_E_INTERNAL, "cannot write an SVF file in " + temporary_directory(),
             false);
        return false;
    }
    if (!run.reply->ran()) {
        failed(engine, *run.reply, "svf", outcome);
        return false;
    }
    return true;
}

RpcReply OpenocdChain::reset_and_read(Engine& engine, std::string& read) {
    RpcReply reply;
    if (reset_known_) {
        reply =
            engine.rpc.call("pathmove RESET; " + set_aside_again(engine) + "irscan " +
                                settings_.tap + " " + hex_of(reset_instructions_) + "; drscan " +
                                settings_.tap + " " + std::to_string(reset_data_.size()) + " 0",
                            deadline_);
        if (reply.ran()) read = scan_text_of(reply.text, reset_data_.size()).value_or(reply.text);
        ir_now_ = reset_instructions_;
        return reply;
    }
    const ProbeScan scan{ScanPath::data, std::string(reset_data_.size(), '0')};
    SvfRun run = svf_run(engine, std::span(&scan, 1), std::nullopt);
    if (!run.reply)
        return {RpcReply::Status::failed, "cannot write an SVF file in " + temporary_directory()};
    if (run.reply->ran()) read = std::move(run.outs.front());
    ir_now_ = reset_instructions_;
    dr_by_svf_ = true;
    return *run.reply;
}

std::optional<std::vector<std::string>> OpenocdChain::probe(std::span<const ProbeScan> scans,
                                                            JtagOutcome& outcome) {
    begin_call();
    pins_.forget_instructions();
    Engine* e = engine(outcome);
    if (e == nullptr) return std::nullopt;
    // All ones after it: every device of a path no longer than the TAP in
    // BYPASS, where OpenOCD lets a DR scan follow.
    const std::string bypass(tap_length(), '1');
    SvfRun run = svf_run(*e, scans, bypass);
    ir_now_ = bypass;
    dr_by_svf_ = false;
    if (!svf_ran(*e, run, outcome)) return std::nullopt;
    outcome.log.push_back("openocd: " + std::to_string(scans.size()) +
                          " scans of chain detection through SVF");
    outcome.result = BENCHRIG_OK;
    return std::move(run.outs);
}

std::size_t OpenocdChain::tap_length() const {
    return model_.detect ? longest_instruction_path : ir_length_;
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
    dr_by_svf_ = false;
    outcome.log.push_back("IR scan, " + std::to_string(bits.size()) + " bits: in " +
                          std::string(bits) + ", ends in Run-Test/Idle");
    return true;
}

std::optional<std::string> OpenocdChain::shift_data(std::string_view bits, JtagOutcome& outcome) {
    if (dr_by_svf_) {
        auto out = svf_scan(ScanPath::data, bits, outcome);
        if (out) outcome.log.push_back(scan_line(ScanPath::data, bits, *out) + " (through SVF)");
        return out;
    }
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
