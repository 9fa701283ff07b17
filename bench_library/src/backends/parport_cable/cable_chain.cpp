#include "backends/parport_cable/cable_chain.hpp"

#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>

#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backend_fault.hpp"
#include "model/chain_reading.hpp"

namespace benchrig::parport_cable {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view backend_name = "parport_cable";
const char* const calls_fail = "; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)";
// The slowest clock set: a longest scan (1007 bits) then takes about a
// second, all of it with the JTAG family's lock held.
constexpr int slowest_clock_hz = 1000;
// Waits shorter than this are spun: a sleep overshoots them.
constexpr auto shortest_sleep = 100us;

constexpr std::string_view reset_tms = "11111";

}  // namespace

CableChain::CableChain(const JtagModel& model, CableSettings settings,
                       std::shared_ptr<ppdev::PpdevDevices> devices)
    : model_(model),
      settings_(std::move(settings)),
      devices_(std::move(devices)),
      pins_(model),
      tck_pin_(db25_pin(settings_.wiring->tck.pin)),
      tms_pin_(db25_pin(settings_.wiring->tms.pin)),
      tdi_pin_(db25_pin(settings_.wiring->tdi.pin)),
      tdo_pin_(db25_pin(settings_.wiring->tdo.pin)),
      reset_data_(reset_data_path(model_)) {}

void CableChain::adopt(const JtagModel& found) {
    model_ = found;
    pins_ = ScanPins(model_);
    reset_data_ = reset_data_path(model_);
    checked_ = false;
}

std::string CableChain::where() const {
    const ppdev::PortLocation& at = settings_.location;
    const std::string cable = "the " + std::string(settings_.wiring->name) + " cable on ";
    if (at.base == 0) return cable + "the device " + at.device;
    return cable + ppdev::port_text(at);
}

void CableChain::report(const std::string& cause) {
    if (cause == reported_) return;
    reported_ = cause;
    backend_fault_line(Family::jtag, backend_name, cause);
}

void CableChain::fail(JtagOutcome& outcome, int code, const std::string& why) {
    outcome.result = code;
    outcome.scan_out = std::string(backend_name) + ": " + why;
    outcome.log.push_back(outcome.scan_out);
}

void CableChain::device_failed(JtagOutcome& outcome) {
    const std::string why = where() + ": " + device_->failure();
    fail(outcome, BENCHRIG_E_UNREACHABLE, why);
    report(why + calls_fail);
}

bool CableChain::ready(JtagOutcome& outcome, bool check) {
    if (!device_) {
        if (auto cause = ppdev::locate(settings_.location, settings_.directories)) {
            const std::string why = where() + ": " + *cause;
            fail(outcome, BENCHRIG_E_UNREACHABLE, why);
            report(why + calls_fail);
            return false;
        }
        device_ = devices_->device(settings_.location.device);
    }
    // The parallel-port family on the same port may have met the fault.
    if (device_->reach(settings_.location, settings_.directories) != nullptr || !hold_lines()) {
        device_failed(outcome);
        return false;
    }
    if (!check || checked_) return true;
    std::string read;
    const bool matches = check_chain(read);
    if (!device_->failure().empty()) {
        device_failed(outcome);
        return false;
    }
    if (!matches) {
        const std::string why = "the chain behind " + where() +
                                " does not read as the bench file describes it: after reset its "
                                "data path reads " +
                                read + ", not the IDCODEs " + reset_data_ +
                                "; nothing is driven on it";
        fail(outcome, BENCHRIG_E_UNREACHABLE, why);
        report(why + calls_fail);
        return false;
    }
    checked_ = true;
    pins_.reset();
    outcome.log.push_back(std::string(backend_name) + ": " + where() + ", chain of " +
                          std::to_string(model_.chain.size()) + " devices read as described");
    reported_.clear();
    return true;
}

bool CableChain::hold_lines() {
    if (lines_held_) return true;
    ppdev::PpdevDevice& device = *device_;
    if (!device.data_latch) {
        unsigned char data = 0;
        if (!device.call(PPRDATA, &data, "PPRDATA")) return false;
        device.data_latch = data;
    }
    // The held data lines go with every write (write_data); the control
    // lines are set once, leaving the others as they are.
    ppdev_frob_struct frob{};
    for (const HeldLine& line : settings_.wiring->held) {
        const Db25Pin* pin = db25_pin(line.pin);
        if (pin == nullptr || pin->reg != PortRegister::control) continue;
        frob.mask = static_cast<unsigned char>(frob.mask | (1u << pin->bit));
        frob.val = with_pin_level(*pin, frob.val, line.level);
    }
    if (frob.mask != 0 && !device.call(PPFCONTROL, &frob, "PPFCONTROL")) return false;
    if (!write_data(false, false, false)) return false;
    lines_held_ = true;
    return true;
}

void CableChain::pace() {
    if (half_period_ == 0ns) return;
    const auto due = last_edge_ + half_period_;
    auto now = Clock::now();
    if (due - now > shortest_sleep) {
        const auto sleep_for =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due - now - shortest_sleep / 2);
        const timespec wait{.tv_sec = static_cast<time_t>(sleep_for.count() / 1000000000),
                            .tv_nsec = static_cast<long>(sleep_for.count() % 1000000000)};
        ::nanosleep(&wait, nullptr);
        now = Clock::now();
    }
    while (now < due) now = Clock::now();
    last_edge_ = now;
}

bool CableChain::write_data(bool tck, bool tms, bool tdi) {
    ppdev::PpdevDevice& device = *device_;
    std::uint8_t value = device.data_latch.value_or(0);
    for (const HeldLine& line : settings_.wiring->held) {
        const Db25Pin* pin = db25_pin(line.pin);
        if (pin != nullptr && pin->reg == PortRegister::data)
            value = with_pin_level(*pin, value, line.level);
    }
    const CableWiring& wiring = *settings_.wiring;
    value = with_pin_level(*tck_pin_, value, tck != wiring.tck.inverted);
    value = with_pin_level(*tms_pin_, value, tms != wiring.tms.inverted);
    value = with_pin_level(*tdi_pin_, value, tdi != wiring.tdi.inverted);
    pace();
    unsigned char byte = value;
    if (!device.call(PPWDATA, &byte, "PPWDATA")) return false;
    device.data_latch = value;
    return true;
}

bool CableChain::clock(bool tms, bool tdi, bool* tdo) {
    last_tms_ = tms;
    last_tdi_ = tdi;
    if (!write_data(false, tms, tdi)) return false;
    if (tdo != nullptr) {
        // Read just before the rising edge, which shifts the next bit out.
        pace();
        unsigned char status = 0;
        if (!device_->call(PPRSTATUS, &status, "PPRSTATUS")) return false;
        *tdo = pin_level(*tdo_pin_, status) != settings_.wiring->tdo.inverted;
    }
    return write_data(true, tms, tdi);
}

bool CableChain::rest() { return write_data(false, last_tms_, last_tdi_); }

bool CableChain::tms_path(std::string_view tms) {
    for (const char bit : tms) {
        if (!clock(bit == '1', false)) return false;
    }
    return true;
}

std::optional<std::string> CableChain::shift(ScanPath path, std::string_view bits) {
    // Test-Logic-Reset, then Run-Test/Idle, to Select-DR-Scan (and
    // Select-IR-Scan), Capture and Shift.
    if (in_reset_ && !tms_path("0")) return std::nullopt;
    in_reset_ = false;
    if (!tms_path(path == ScanPath::instruction ? "1100" : "100")) return std::nullopt;
    const std::size_t count = bits.size();
    std::string out(count, '0');
    for (std::size_t i = 0; i < count; ++i) {
        // Scan text has its first bit last; the last bit leaves for Exit1.
        bool tdo = false;
        if (!clock(i + 1 == count, bits[count - 1 - i] == '1', &tdo)) return std::nullopt;
        out[count - 1 - i] = tdo ? '1' : '0';
    }
    // Exit1, Update, Run-Test/Idle.
    if (!tms_path("10") || !rest()) return std::nullopt;
    return out;
}

bool CableChain::check_chain(std::string& read) {
    if (!tms_path(reset_tms)) return false;
    in_reset_ = true;
    const auto out = shift(ScanPath::data, std::string(reset_data_.size(), '0'));
    if (!out) return false;
    read = *out;
    // Back in Test-Logic-Reset, as a reset leaves the chain.
    if (!tms_path(reset_tms) || !rest()) return false;
    in_reset_ = true;
    return read == reset_data_;
}

std::optional<std::vector<std::string>> CableChain::probe(std::span<const ProbeScan> scans,
                                                          JtagOutcome& outcome) {
    pins_.forget_instructions();
    if (!ready(outcome, false)) return std::nullopt;
    std::vector<std::string> outs;
    bool clocked = tms_path(reset_tms);
    in_reset_ = true;
    for (std::size_t i = 0; clocked && i < scans.size(); ++i) {
        auto out = shift(scans[i].path, scans[i].bits);
        clocked = out.has_value();
        if (out) outs.push_back(std::move(*out));
    }
    // What the scans leave is no state a call starts from: the chain is
    // read again before the next drives it.
    checked_ = false;
    if (!clocked) {
        device_failed(outcome);
        return std::nullopt;
    }
    outcome.log.push_back(std::string(backend_name) + ": " + std::to_string(scans.size()) +
                          " scans of chain detection through " + where());
    outcome.result = BENCHRIG_OK;
    return outs;
}

JtagOutcome CableChain::reset() {
    JtagOutcome outcome;
    pins_.reset();
    if (!ready(outcome, false)) return outcome;
    // The data path read between two resets changes nothing while every
    // device holds IDCODE or BYPASS, and shows a cable or board gone away.
    checked_ = false;
    if (!ready(outcome, true)) return outcome;
    outcome.log.push_back(
        "reset: TMS 11111 -> Test-Logic-Reset, the IDCODEs read, TMS 11111 "
        "again, through " +
        where());
    outcome.result = BENCHRIG_OK;
    return outcome;
}

JtagOutcome CableChain::set_clock(int clock_hz) {
    JtagOutcome outcome;
    const std::string asked = "clock " + std::to_string(clock_hz) + " Hz asked";
    if (clock_hz < slowest_clock_hz) {
        outcome.log.push_back(asked + ": refused (slowest " + std::to_string(slowest_clock_hz) +
                              " Hz through a parallel-port cable), kept as it was");
        outcome.result = BENCHRIG_E_BAD_ARGUMENT;
        return outcome;
    }
    // The shortest whole-nanosecond half period not under the asked one.
    constexpr long long half_second_ns = 500000000;
    const long long half_ns = (half_second_ns + clock_hz - 1) / clock_hz;
    half_period_ = std::chrono::nanoseconds(half_ns);
    outcome.result = static_cast<int>(2 * half_second_ns / (2 * half_ns));
    outcome.log.push_back(asked + ", " + std::to_string(outcome.result) + " Hz set (TCK edges " +
                          std::to_string(half_ns) +
                          " ns apart at least; the port's own access time may make it slower)");
    return outcome;
}

JtagOutcome CableChain::scan(ScanPath path, std::string_view bits) {
    JtagOutcome outcome;
    pins_.forget_instructions();
    if (!ready(outcome, true)) return outcome;
    auto out = shift(path, bits);
    if (!out) {
        device_failed(outcome);
        return outcome;
    }
    outcome.log.push_back(std::string(path == ScanPath::instruction ? "IR" : "DR") + " scan, " +
                          std::to_string(bits.size()) + " bits: in " + std::string(bits) + " out " +
                          *out + ", ends in Run-Test/Idle");
    outcome.scan_out = std::move(*out);
    outcome.result = static_cast<int>(bits.size());
    return outcome;
}

bool CableChain::load_instructions(std::string_view bits, JtagOutcome& outcome) {
    if (!ready(outcome, true)) return false;
    if (!shift(ScanPath::instruction, bits)) {
        device_failed(outcome);
        return false;
    }
    outcome.log.push_back("IR scan, " + std::to_string(bits.size()) + " bits: in " +
                          std::string(bits) + ", ends in Run-Test/Idle");
    return true;
}

std::optional<std::string> CableChain::shift_data(std::string_view bits, JtagOutcome& outcome) {
    if (!ready(outcome, true)) return std::nullopt;
    auto out = shift(ScanPath::data, bits);
    if (!out) {
        device_failed(outcome);
        return std::nullopt;
    }
    outcome.log.push_back("DR scan, " + std::to_string(bits.size()) + " bits: in " +
                          std::string(bits) + " out " + *out + ", ends in Run-Test/Idle");
    return out;
}

JtagOutcome CableChain::set_pin(unsigned int pin, int level) {
    return pins_.set_pin(pin, level, *this);
}

JtagOutcome CableChain::prepare_pin_read(unsigned int pin) {
    return pins_.prepare_pin_read(pin, *this);
}

JtagOutcome CableChain::read_pin(unsigned int pin) { return pins_.read_pin(pin, *this); }

}  // namespace benchrig::parport_cable
