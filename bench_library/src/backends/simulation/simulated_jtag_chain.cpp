#include "backends/simulation/simulated_jtag_chain.hpp"

#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig::sim {

namespace {

// Five TCKs with TMS high reach Test-Logic-Reset from any state.
constexpr std::string_view reset_tms = "11111";
// From Exit1, where the last shifted bit leaves the TAP, through Update to
// Run-Test/Idle.
constexpr std::string_view exit_to_idle_tms = "10";

}  // namespace

SimulatedJtagChain::SimulatedJtagChain(const JtagModel& model, std::shared_ptr<PortLineNets> nets)
    : nets_(nets),
      board_(model, std::move(nets)),
      tck_(*fastest_tck_not_above(BENCHRIG_JTAG_DEFAULT_CLOCK_HZ)),
      pins_(model) {}

SimulatedJtagChain::~SimulatedJtagChain() {
    if (nets_->tap() == &board_) nets_->attach_tap(nullptr);
}

void SimulatedJtagChain::clock_tms(std::string_view tms, Log& log) {
    if (tms.empty()) return;
    const TapState from = board_.state();
    for (const char bit : tms) board_.clock(bit == '1', false);
    log.push_back("TMS " + std::string(tms) + ": " + std::string(state_name(from)) + " -> " +
                  std::string(state_name(board_.state())));
}

std::string SimulatedJtagChain::shift(ScanPath path, std::string_view bits, Log& log) {
    const bool instruction = path == ScanPath::instruction;
    // Straight from any other stable state a Shift state can be reached
    // without passing Capture; through Run-Test/Idle it always captures.
    const TapState from = board_.state();
    if (from != TapState::test_logic_reset && from != TapState::run_test_idle)
        clock_tms(*tms_path(from, TapState::run_test_idle), log);
    clock_tms(*tms_path(board_.state(), instruction ? TapState::shift_ir : TapState::shift_dr),
              log);

    // The last character is bit 0, shifted in first; what comes out of TDO
    // on the same clock fills the scan-out from its end likewise.
    const std::size_t count = bits.size();
    std::string out(count, '0');
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = count - 1 - i;
        if (board_.clock(i + 1 == count, bits[at] == '1')) out[at] = '1';
    }
    for (const char bit : exit_to_idle_tms) board_.clock(bit == '1', false);
    log.push_back(std::string(instruction ? "IR" : "DR") + " scan, " + std::to_string(count) +
                  " bits: in " + std::string(bits) + " out " + out + ", ends in " +
                  std::string(state_name(board_.state())));
    return out;
}

JtagOutcome SimulatedJtagChain::reset() {
    JtagOutcome outcome;
    for (const char bit : reset_tms) board_.clock(bit == '1', false);
    outcome.log.push_back("reset: TMS " + std::string(reset_tms) + " -> " +
                          std::string(state_name(board_.state())));
    pins_.reset();
    outcome.result = BENCHRIG_OK;
    return outcome;
}

JtagOutcome SimulatedJtagChain::set_clock(int clock_hz) {
    JtagOutcome outcome;
    const std::string asked = "clock " + std::to_string(clock_hz) + " Hz asked";
    const auto setting = fastest_tck_not_above(clock_hz);
    if (!setting) {
        outcome.log.push_back(asked + ": refused (slowest " +
                              std::to_string(tck_for_divisor(tck_max_divisor).hz) + " Hz), kept " +
                              std::to_string(tck_.hz) + " Hz");
        outcome.result = BENCHRIG_E_BAD_ARGUMENT;
        return outcome;
    }
    tck_ = *setting;
    outcome.log.push_back(asked + ", " + std::to_string(tck_.hz) + " Hz set (divisor " +
                          std::to_string(tck_.divisor) + ")");
    outcome.result = tck_.hz;
    return outcome;
}

JtagOutcome SimulatedJtagChain::scan(ScanPath path, std::string_view bits) {
    JtagOutcome outcome;
    // A scan of the caller's may change any instruction or latch, so the pin
    // functions load theirs again next time.
    pins_.forget_instructions();
    outcome.scan_out = shift(path, bits, outcome.log);
    outcome.result = static_cast<int>(bits.size());
    return outcome;
}

bool SimulatedJtagChain::load_instructions(std::string_view bits, JtagOutcome& outcome) {
    shift(ScanPath::instruction, bits, outcome.log);
    return true;
}

std::optional<std::string> SimulatedJtagChain::shift_data(std::string_view bits,
                                                          JtagOutcome& outcome) {
    return shift(ScanPath::data, bits, outcome.log);
}

std::optional<std::vector<std::string>> SimulatedJtagChain::probe(std::span<const ProbeScan> scans,
                                                                  JtagOutcome& outcome) {
    pins_.forget_instructions();
    clock_tms(reset_tms, outcome.log);
    std::vector<std::string> outs;
    for (const ProbeScan& scan : scans) outs.push_back(shift(scan.path, scan.bits, outcome.log));
    outcome.result = BENCHRIG_OK;
    return outs;
}

template <typename Operation>
JtagOutcome SimulatedJtagChain::with_pins(Operation&& operation) {
    if (board_.tcks() != pins_tcks_) pins_.forget_instructions();
    JtagOutcome outcome = operation(pins_);
    pins_tcks_ = board_.tcks();
    return outcome;
}

JtagOutcome SimulatedJtagChain::set_pin(unsigned int pin, int level) {
    return with_pins([&](ScanPins& pins) { return pins.set_pin(pin, level, *this); });
}

JtagOutcome SimulatedJtagChain::prepare_pin_read(unsigned int pin) {
    return with_pins([&](ScanPins& pins) { return pins.prepare_pin_read(pin, *this); });
}

JtagOutcome SimulatedJtagChain::read_pin(unsigned int pin) {
    return with_pins([&](ScanPins& pins) { return pins.read_pin(pin, *this); });
}

// Whoever drives the wires may load any instruction or latch; the board's
// TCK count tells the pin functions so.
bool SimulatedJtagChain::clock(bool tms, bool tdi) { return board_.clock(tms, tdi); }

void SimulatedJtagChain::test_reset() { board_.test_reset(); }

}  // namespace benchrig::sim
