#include "sim/simulated_jtag_device.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/jtag_lookup.hpp"
#include "model/jtag_rules.hpp"

namespace benchrig::sim {

namespace {

constexpr std::size_t idcode_length = 32;

bool has_pin(CellFunction function) { return cell_function_info(function).has_pin; }

bool has_driver(CellFunction function) { return cell_function_info(function).drives; }

// Shifts `in` into the far end of `reg` and gives the bit leaving at bit 0.
bool shift(Bits& reg, bool in) {
    const bool out = reg.front();
    reg.erase(reg.begin());
    reg.push_back(in);
    return out;
}


}  // namespace

SimulatedJtagDevice::SimulatedJtagDevice(JtagDeviceModel model)
    : model_(checked(std::move(model), [](const JtagDeviceModel& m, ModelFaults& f) { check_device(m, "", f); })) {
    const auto ir_length = static_cast<std::size_t>(model_.ir_length);
    for (const InstructionModel& instruction : model_.instructions)
        opcodes_.push_back(bits_from_text(instruction.opcode));
    reset_instruction_ = bits_from_text(*reset_opcode(model_));
    instruction_shift_ = Bits(ir_length);
    instruction_ = reset_instruction_;
    decode_instruction();
    bypass_ = Bits(1);
    idcode_ = Bits(idcode_length);
    boundary_shift_ = Bits(model_.boundary.size());
    for (const BoundaryCellModel& cell : model_.boundary)
        boundary_latch_.push_back(cell.safe_value != 0);
}

std::optional<std::string_view> SimulatedJtagDevice::opcode(InstructionAction action) const {
    return opcode_of(model_, action);
}

void SimulatedJtagDevice::decode_instruction() {
    action_ = InstructionAction::bypass;
    for (std::size_t i = 0; i < opcodes_.size(); ++i) {
        if (opcodes_[i] == instruction_) action_ = model_.instructions[i].action;
    }
}

bool SimulatedJtagDevice::selects_boundary() const {
    return action_ == InstructionAction::sample_preload || action_ == InstructionAction::extest;
}

const Bits& SimulatedJtagDevice::selected_register() const {
    if (selects_boundary()) return boundary_shift_;
    if (action_ == InstructionAction::idcode) return idcode_;
    return bypass_;
}

Bits& SimulatedJtagDevice::selected_register() {
    return const_cast<Bits&>(std::as_const(*this).selected_register());
}

bool SimulatedJtagDevice::cell_value(std::size_t cell) const {
    if (action_ == InstructionAction::extest || action_ == InstructionAction::clamp)
        return boundary_latch_[cell];
    return model_.boundary[cell].safe_value != 0;
}

std::optional<bool> SimulatedJtagDevice::driven(std::size_t cell) const {
    const BoundaryCellModel& model = model_.boundary.at(cell);
    if (!has_driver(model.function) || action_ == InstructionAction::highz) return std::nullopt;
    if (model.control && cell_value(*model.control) == (model.disable_value != 0))
        return std::nullopt;
    return cell_value(cell);
}

void SimulatedJtagDevice::capture_data(const PinLevels& pins) {
    if (action_ == InstructionAction::idcode) {
        idcode_ = bits_from_value(*model_.idcode, idcode_length);
    } else if (selects_boundary()) {
        // Pin cells capture the level on their pin; a control cell captures
        // the enable it is putting out.
        for (std::size_t i = 0; i < model_.boundary.size(); ++i) {
            boundary_shift_[i] =
                has_pin(model_.boundary[i].function) ? pins.level(i) : cell_value(i);
        }
    } else {
        bypass_[0] = false;
    }
}

void SimulatedJtagDevice::test_reset() {
    state_ = TapState::test_logic_reset;
    instruction_ = reset_instruction_;
    decode_instruction();
}

bool SimulatedJtagDevice::clock(bool tms, bool tdi, const PinLevels& pins) {
    bool tdo = true;
    switch (state_) {
        case TapState::capture_dr:
            capture_data(pins);
            break;
        case TapState::shift_dr:
            tdo = shift(selected_register(), tdi);
            break;
        case TapState::capture_ir:
            // The fixed capture pattern ...01 lets a tool find each device's
            // IR boundary in the scan-out.
            std::fill(instruction_shift_.begin(), instruction_shift_.end(), false);
            instruction_shift_[0] = true;
            break;
        case TapState::shift_ir:
            tdo = shift(instruction_shift_, tdi);
            break;
        default:
            break;
    }
    state_ = next(state_, tms);
    if (state_ == TapState::update_dr && selects_boundary()) {
        boundary_latch_ = boundary_shift_;
    } else if (state_ == TapState::update_ir) {
        instruction_ = instruction_shift_;
        decode_instruction();
    } else if (state_ == TapState::test_logic_reset) {
        instruction_ = reset_instruction_;
        decode_instruction();
    }
    return tdo;
}

bool SimulatedJtagDevice::tdo() const {
    if (state_ == TapState::shift_dr) return selected_register().front();
    if (state_ == TapState::shift_ir) return instruction_shift_.front();
    return true;
}

std::optional<std::size_t> SimulatedJtagDevice::cell_of_pin(std::string_view name) const {
    return benchrig::cell_of_pin(model_, name);
}

std::optional<std::size_t> SimulatedJtagDevice::cell_of_pin_number(unsigned number) const {
    return benchrig::cell_of_pin_number(model_, number);
}

}  // namespace benchrig::sim
