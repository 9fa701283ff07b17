#include "backends/simulation/simulated_jtag_device.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/jtag_rules.hpp"

namespace benchrig::sim {

namespace {

constexpr std::size_t idcode_length = 32;

// The fixed capture pattern ...01 lets a tool find each device's IR
// boundary in the scan-out; a BSDL file may give more of it, its X bits
// read as 0.
Bits instruction_capture(const JtagDeviceModel& model) {
    Bits bits(static_cast<std::size_t>(model.ir_length));
    bits[0] = true;
    const std::string& pattern = model.ir_capture;
    for (std::size_t bit = 0; bit < pattern.size() && bit < bits.size(); ++bit)
        bits[bit] = pattern[pattern.size() - 1 - bit] == '1';
    return bits;
}

}  // namespace

SimulatedJtagDevice::SimulatedJtagDevice(JtagDeviceModel model)
    : model_(checked(std::move(model),
                     [](const JtagDeviceModel& m, ModelFaults& f) { check_device(m, "", f); })),
      pins_(pins_of_cells(model_)) {
    const std::vector<BoundaryCellModel>& cells = model_.boundary;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const BoundaryCellModel& cell = cells[i];
        if (!cell.control) continue;
        if (cell_info(cells[*cell.control]).disables_at_reset) {
            const bool off = cell.disable_value != 0;
            if (std::none_of(reset_controls_.begin(), reset_controls_.end(),
                             [&](const auto& c) { return c.first == *cell.control; }))
                reset_controls_.emplace_back(*cell.control, off);
        }
        if (cell.disable_result == DisableResult::keeper) keepers_.push_back(i);
    }
    kept_ = Bits(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) kept_[i] = cells[i].safe_value != 0;
    for (const InstructionModel& instruction : model_.instructions)
        opcodes_.push_back(bits_from_text(instruction.opcode));
    capture_ir_ = instruction_capture(model_);
    // A device known by its IDCODE alone has no IDCODE opcode to hold; all
    // ones, BYPASS, stands for it, and reset selects the IDCODE all the same.
    const std::string bypass(static_cast<std::size_t>(model_.ir_length), '1');
    reset_instruction_ = bits_from_text(reset_opcode(model_).value_or(bypass));
    instruction_shift_ = ScanRegister(static_cast<std::size_t>(model_.ir_length));
    bypass_ = ScanRegister(1);
    idcode_ = ScanRegister(idcode_length);
    boundary_shift_ = ScanRegister(cells.size());
    for (const BoundaryCellModel& cell : cells) boundary_latch_.push_back(cell.safe_value != 0);
    enter_test_logic_reset();
}

std::optional<std::string_view> SimulatedJtagDevice::opcode(InstructionAction action) const {
    return opcode_of(model_, action);
}

void SimulatedJtagDevice::decode_instruction() {
    action_ = InstructionAction::bypass;
    other_register_ = ScanRegister();
    for (std::size_t i = 0; i < opcodes_.size(); ++i) {
        if (opcodes_[i] != instruction_) continue;
        action_ = model_.instructions[i].action;
        if (action_ == InstructionAction::data_register)
            other_register_ = ScanRegister(model_.instructions[i].register_length);
    }
}

void SimulatedJtagDevice::enter_test_logic_reset() {
    instruction_ = reset_instruction_;
    decode_instruction();
    if (model_.idcode) action_ = InstructionAction::idcode;
    // A controlr cell's latch is reset with the TAP, so an EXTEST loaded
    // without a preload finds its drivers off.
    for (const auto& [cell, off] : reset_controls_) boundary_latch_[cell] = off;
}

bool SimulatedJtagDevice::selects_boundary() const {
    return action_ == InstructionAction::sample_preload || action_ == InstructionAction::extest;
}

const ScanRegister& SimulatedJtagDevice::selected_register() const {
    if (selects_boundary()) return boundary_shift_;
    if (action_ == InstructionAction::idcode) return idcode_;
    if (action_ == InstructionAction::data_register) return other_register_;
    return bypass_;
}

ScanRegister& SimulatedJtagDevice::selected_register() {
    return const_cast<ScanRegister&>(std::as_const(*this).selected_register());
}

bool SimulatedJtagDevice::cell_value(std::size_t cell) const {
    if (action_ == InstructionAction::extest || action_ == InstructionAction::clamp)
        return boundary_latch_[cell];
    return model_.boundary[cell].safe_value != 0;
}

bool SimulatedJtagDevice::disabled(std::size_t driver) const {
    const BoundaryCellModel& model = model_.boundary[driver];
    if (action_ == InstructionAction::highz) return true;
    return model.control && cell_value(*model.control) == (model.disable_value != 0);
}

std::optional<bool> SimulatedJtagDevice::driven(std::size_t cell) const {
    const std::optional<PinCells>& pin = pins_.at(cell);
    if (!pin || !pin->drive || disabled(*pin->drive)) return std::nullopt;
    return cell_value(*pin->drive);
}

std::optional<bool> SimulatedJtagDevice::held(std::size_t cell) const {
    const std::optional<PinCells>& pin = pins_.at(cell);
    if (!pin || !pin->drive || !disabled(*pin->drive)) return std::nullopt;
    const BoundaryCellModel& driver = model_.boundary[*pin->drive];
    if (driver.disable_result == DisableResult::keeper) return kept_[*pin->drive];
    const DisableResultInfo& result = disable_result_info(driver.disable_result);
    if (result.pulls) return result.level;
    return std::nullopt;
}

void SimulatedJtagDevice::test_reset() {
    state_ = TapState::test_logic_reset;
    enter_test_logic_reset();
    keep_driven_levels();
}

bool SimulatedJtagDevice::tdo() const {
    if (state_ == TapState::shift_dr) return selected_register().front();
    if (state_ == TapState::shift_ir) return instruction_shift_.front();
    return true;
}

void SimulatedJtagDevice::keep_driven_levels() {
    for (const std::size_t cell : keepers_) {
        if (const auto level = driven(cell)) kept_[cell] = *level;
    }
}

void SimulatedJtagDevice::capture_data(const PinLevels& pins) {
    if (action_ == InstructionAction::idcode) {
        idcode_ = ScanRegister(bits_from_value(*model_.idcode, idcode_length));
    } else if (selects_boundary()) {
        // Pin cells capture the level on their pin, a merged cell too (an
        // input that is also a control cell captures its input); a control
        // or internal cell captures what it puts out.
        for (std::size_t i = 0; i < model_.boundary.size(); ++i) {
            boundary_shift_.set(
                i, cell_info(model_.boundary[i]).has_pin ? pins.level(i) : cell_value(i));
        }
    } else if (action_ == InstructionAction::data_register) {
        other_register_ = ScanRegister(other_register_.size());
    } else {
        bypass_.set(0, false);
    }
}

bool SimulatedJtagDevice::clock(bool tms, bool tdi, const PinLevels& pins) {
    bool tdo = true;
    switch (state_) {
        case TapState::capture_dr:
            capture_data(pins);
            break;
        case TapState::shift_dr:
            tdo = selected_register().shift(tdi);
            break;
        case TapState::capture_ir:
            instruction_shift_ = ScanRegister(capture_ir_);
            break;
        case TapState::shift_ir:
            tdo = instruction_shift_.shift(tdi);
            break;
        default:
            break;
    }
    state_ = next(state_, tms);
    if (state_ == TapState::update_dr && selects_boundary()) {
        boundary_latch_ = boundary_shift_.bits();
    } else if (state_ == TapState::update_ir) {
        instruction_ = instruction_shift_.bits();
        decode_instruction();
    } else if (state_ == TapState::test_logic_reset) {
        enter_test_logic_reset();
    }
    keep_driven_levels();
    return tdo;
}

}  // namespace benchrig::sim
