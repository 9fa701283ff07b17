#include "model/jtag_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

namespace benchrig {

namespace {

// The manufacturer field 0x7F is reserved, so a tool reading IDCODEs can
// tell the ones it shifted in after the last device from a device.
constexpr std::uint32_t reserved_manufacturer = 0x7f;

bool is_bits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("01") == std::string_view::npos;
}

void check_instructions(const JtagDeviceModel& m, const std::string& path, ModelFaults& faults) {
    const std::string list = member(path, "instructions");
    const bool sized = m.ir_length >= min_ir_length && m.ir_length <= max_ir_length;
    const std::string all_ones(sized ? static_cast<std::size_t>(m.ir_length) : 0, '1');
    std::map<std::string, std::string> opcodes;  // opcode -> where first
    for (std::size_t i = 0; i < m.instructions.size(); ++i) {
        const InstructionModel& instruction = m.instructions[i];
        const std::string opcode_at = member(indexed(list, i), "opcode");
        if (!is_bits(instruction.opcode) ||
            (sized && instruction.opcode.size() != static_cast<std::size_t>(m.ir_length))) {
            faults.add(opcode_at, sized ? "the opcode is not " + std::to_string(m.ir_length) +
                                              " characters 0 or 1, as the IR is long"
                                        : "the opcode is not characters 0 or 1");
            continue;
        }
        if (const auto [first, fresh] = opcodes.emplace(instruction.opcode, opcode_at); !fresh) {
            faults.add(opcode_at, "duplicate opcode " + instruction.opcode, first->second);
        }
        if (instruction.opcode == all_ones && instruction.action != InstructionAction::bypass)
            faults.add(member(indexed(list, i), "action"), "the all-ones opcode is BYPASS");
    }
    const auto has = [&](InstructionAction action) {
        return std::any_of(m.instructions.begin(), m.instructions.end(),
                           [&](const InstructionModel& i) { return i.action == action; });
    };
    if (sized && !opcodes.contains(all_ones))
        faults.add(list, "no BYPASS instruction with the all-ones opcode " + all_ones);
    if (!has(InstructionAction::sample_preload)) faults.add(list, "no SAMPLE/PRELOAD instruction");
    if (!has(InstructionAction::extest)) faults.add(list, "no EXTEST instruction");
    if (has(InstructionAction::idcode) && !m.idcode)
        faults.add(member(path, "idcode"), "an IDCODE instruction needs the device's IDCODE");
    if (!has(InstructionAction::idcode) && m.idcode)
        faults.add(member(path, "idcode"), "an IDCODE needs an IDCODE instruction");
}

void check_cells(const JtagDeviceModel& m, const std::string& path, ModelFaults& faults) {
    const std::string list = member(path, "boundary");
    if (m.boundary.empty()) {
        faults.add(list, "no boundary register: a device has at least one cell");
        return;
    }
    std::map<std::string, std::string> names;
    std::map<unsigned, std::string> numbers;
    for (std::size_t i = 0; i < m.boundary.size(); ++i) {
        const BoundaryCellModel& cell = m.boundary[i];
        const CellFunctionInfo& function = cell_function_info(cell.function);
        const std::string at = indexed(list, i);
        if (cell.safe_value != 0 && cell.safe_value != 1)
            faults.add(member(at, "safe"), "a level is 0 or 1");
        if (cell.control && (cell.disable_value != 0 && cell.disable_value != 1))
            faults.add(member(at, "disable"), "a level is 0 or 1");
        if (function.has_pin) {
            if (cell.pin.empty() || !cell.pin_number)
                faults.add(at, "a cell at a pin has the pin's name and number");
            if (!cell.pin.empty()) {
                if (const auto [first, fresh] = names.emplace(cell.pin, member(at, "pin"));
                    !fresh)
                    faults.add(member(at, "pin"), "duplicate pin " + cell.pin, first->second);
            }
            if (cell.pin_number) {
                if (const auto [first, fresh] =
                        numbers.emplace(*cell.pin_number, member(at, "number"));
                    !fresh) {
                    faults.add(member(at, "number"),
                               "duplicate pin number " + std::to_string(*cell.pin_number),
                               first->second);
                }
            }
        } else if (!cell.pin.empty() || cell.pin_number) {
            faults.add(at, "a control cell has no pin");
        }
        const std::string control_at = member(at, "control");
        if (cell.control && !function.drives) {
            faults.add(control_at, "only an output or bidirectional cell has a control cell");
        } else if (cell.control && (*cell.control >= m.boundary.size() ||
                                    m.boundary[*cell.control].function != CellFunction::control)) {
            faults.add(control_at, "cell " + std::to_string(*cell.control) +
                                       " is no control cell of the device");
        } else if (cell.function == CellFunction::bidirectional && !cell.control) {
            faults.add(control_at, "a bidirectional cell needs a control cell");
        }
    }
}

}  // namespace

void check_device(const JtagDeviceModel& m, const std::string& path, ModelFaults& faults) {
    if (m.name.empty() || m.name.find('.') != std::string::npos)
        faults.add(member(path, "name"), "a device name is not empty and has no '.'");
    if (m.ir_length < min_ir_length || m.ir_length > max_ir_length) {
        faults.add(member(path, "ir_length"),
                   "IR length " + std::to_string(m.ir_length) + " is outside 2 to 32");
    }
    check_instructions(m, path, faults);
    if (m.idcode && ((*m.idcode & 1u) == 0 || ((*m.idcode >> 1) & 0x7ffu) == reserved_manufacturer)) {
        faults.add(member(path, "idcode"),
                   "an IDCODE has bit 0 set and a manufacturer other than 0x7F");
    }
    check_cells(m, path, faults);
}

void check_chain(const JtagModel& model, ModelFaults& faults) {
    if (model.chain.empty()) faults.add("jtag.chain", "a chain has at least one device");
    std::map<std::string, std::string> names;
    for (std::size_t i = 0; i < model.chain.size(); ++i) {
        const JtagDeviceModel& device = model.chain[i];
        const std::string at = indexed("jtag.chain", i);
        check_device(device, at, faults);
        if (device.name.empty()) continue;
        if (const auto [first, fresh] = names.emplace(device.name, member(at, "name")); !fresh)
            faults.add(member(at, "name"), "duplicate device name " + device.name, first->second);
    }
    if (!model.chain.empty() && !names.contains(model.board.pin_device)) {
        faults.add("jtag.board.pin_device",
                   "no device named " + model.board.pin_device + " in the chain");
    }
}

}  // namespace benchrig
