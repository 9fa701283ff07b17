#include "model/jtag_lookup.hpp"

#include <string>

namespace benchrig {

std::optional<std::string_view> opcode_of(const JtagDeviceModel& device, InstructionAction action) {
    if (action == InstructionAction::bypass) {
        for (const InstructionModel& i : device.instructions) {
            if (!i.opcode.empty() && i.opcode.find('0') == std::string::npos) return i.opcode;
        }
    }
    for (const InstructionModel& i : device.instructions) {
        if (i.action == action) return i.opcode;
    }
    return std::nullopt;
}

std::optional<std::string_view> reset_opcode(const JtagDeviceModel& device) {
    return opcode_of(device, device.idcode ? InstructionAction::idcode : InstructionAction::bypass);
}

std::optional<std::size_t> cell_of_pin(const JtagDeviceModel& device, std::string_view name) {
    for (std::size_t i = 0; i < device.boundary.size(); ++i) {
        const BoundaryCellModel& cell = device.boundary[i];
        if (cell.function != CellFunction::control && cell.pin == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> cell_of_pin_number(const JtagDeviceModel& device, unsigned number) {
    for (std::size_t i = 0; i < device.boundary.size(); ++i) {
        const BoundaryCellModel& cell = device.boundary[i];
        if (cell.function != CellFunction::control && cell.pin_number == number) return i;
    }
    return std::nullopt;
}

}  // namespace benchrig
