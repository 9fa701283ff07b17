#include "sim/simulated_jtag_chain.hpp"

#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace benchrig::sim {

namespace {

// Five TCKs with TMS high reach Test-Logic-Reset from any state.
constexpr std::string_view reset_tms = "11111";
// From Exit1, where the last shifted bit leaves the TAP, through Update to
// Run-Test/Idle.
constexpr std::string_view exit_to_idle_tms = "10";

Bits safe_values(const SimulatedJtagDevice& device) {
    Bits bits;
    for (const BoundaryCellModel& cell : device.model().boundary)
        bits.push_back(cell.safe_value != 0);
    return bits;
}

bool drives_pin(CellFunction function) {
    return function == CellFunction::output || function == CellFunction::bidirectional;
}

}  // namespace

SimulatedJtagChain::SimulatedJtagChain(const JtagModel& model, std::shared_ptr<PortLineNets> nets)
    : nets_(nets),
      board_(model, std::move(nets)),
      tck_(*fastest_tck_not_above(BENCHRIG_JTAG_DEFAULT_CLOCK_HZ)),
      outputs_image_(safe_values(board_.devices()[board_.pin_device()])) {}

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
    outputs_image_ = safe_values(board_.devices()[board_.pin_device()]);
    extest_loaded_ = false;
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
    extest_loaded_ = false;
    outcome.scan_out = shift(path, bits, outcome.log);
    outcome.result = static_cast<int>(bits.size());
    return outcome;
}

std::string SimulatedJtagChain::instruction_text(InstructionAction own) const {
    std::string text;
    const auto& devices = board_.devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        text += *devices[i].opcode(i == board_.pin_device() ? own : InstructionAction::bypass);
    return text;
}

std::string SimulatedJtagChain::data_text(const Bits& own) const {
    std::string text;
    for (std::size_t i = 0; i < board_.devices().size(); ++i)
        text += i == board_.pin_device() ? text_from_bits(own) : "0";
    return text;
}

void SimulatedJtagChain::load_extest(Log& log) {
    // SAMPLE/PRELOAD fills the update latches before EXTEST hands the pins
    // to them, so the pins go straight from their own logic to the image.
    const std::string& device = board_.devices()[board_.pin_device()].model().name;
    log.push_back("pins: SAMPLE/PRELOAD, then EXTEST into " + device + ", BYPASS into the others");
    shift(ScanPath::instruction, instruction_text(InstructionAction::sample_preload), log);
    shift(ScanPath::data, data_text(outputs_image_), log);
    shift(ScanPath::instruction, instruction_text(InstructionAction::extest), log);
    extest_loaded_ = true;
    note_extest_held();
}

void SimulatedJtagChain::load_extest_if_needed(Log& log) {
    if (!extest_held()) load_extest(log);
}

std::optional<std::size_t> SimulatedJtagChain::pin_cell(unsigned int pin, std::string_view request,
                                                        JtagOutcome& outcome) const {
    const SimulatedJtagDevice& device = board_.devices()[board_.pin_device()];
    const auto cell = device.cell_of_pin_number(pin);
    if (!cell) {
        outcome.result = BENCHRIG_E_BAD_PIN;
        outcome.log.push_back(std::string(request) + " refused: " + device.model().name +
                              " has no pin " + std::to_string(pin));
    }
    return cell;
}

std::string SimulatedJtagChain::pin_label(unsigned int pin, std::size_t cell) const {
    const SimulatedJtagDevice& device = board_.devices()[board_.pin_device()];
    return std::to_string(pin) + " (" + device.model().boundary[cell].pin + ")";
}

JtagOutcome SimulatedJtagChain::set_pin(unsigned int pin, int level) {
    JtagOutcome outcome;
    const std::string request = "set pin " + std::to_string(pin) + " to " + std::to_string(level);
    const auto cell = pin_cell(pin, request, outcome);
    if (!cell) return outcome;
    const BoundaryCellModel& model = board_.devices()[board_.pin_device()].model().boundary[*cell];
    if (!drives_pin(model.function)) {
        outcome.result = BENCHRIG_E_BAD_PIN;
        outcome.log.push_back(request + " refused: pin " + pin_label(pin, *cell) + " is an input");
        return outcome;
    }
    outputs_image_[*cell] = level != 0;
    // Setting a tri-state or bidirectional pin switches its driver on.
    if (model.control) outputs_image_[*model.control] = model.disable_value == 0;
    if (extest_held()) {
        shift(ScanPath::data, data_text(outputs_image_), outcome.log);
        note_extest_held();
    } else {
        load_extest(outcome.log);  // its preload carries the new level
    }
    outcome.log.push_back("set pin " + pin_label(pin, *cell) + " to " + std::to_string(level));
    outcome.result = BENCHRIG_OK;
    return outcome;
}

JtagOutcome SimulatedJtagChain::prepare_pin_read(unsigned int pin) {
    JtagOutcome outcome;
    if (!pin_cell(pin, "get pin " + std::to_string(pin), outcome)) return outcome;
    load_extest_if_needed(outcome.log);
    outcome.result = BENCHRIG_OK;
    return outcome;
}

JtagOutcome SimulatedJtagChain::read_pin(unsigned int pin) {
    JtagOutcome outcome;
    const auto cell = pin_cell(pin, "get pin " + std::to_string(pin), outcome);
    if (!cell) return outcome;
    load_extest_if_needed(outcome.log);
    // Shifting the image back in keeps every output where it is while the
    // capture at the start of the scan samples the pins.
    const std::string out = shift(ScanPath::data, data_text(outputs_image_), outcome.log);
    note_extest_held();
    const std::size_t own_bits = outputs_image_.size();
    // Each device before the board device holds one bypass bit of the text.
    const std::size_t at = board_.pin_device() + own_bits - 1 - *cell;
    outcome.result = out[at] == '1' ? 1 : 0;
    outcome.log.push_back("get pin " + pin_label(pin, *cell) + ": " +
                          std::to_string(outcome.result));
    return outcome;
}

}  // namespace benchrig::sim
