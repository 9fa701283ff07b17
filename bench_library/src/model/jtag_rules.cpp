#include "model/jtag_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

#include "model/jtag_lookup.hpp"
#include "text/hex_text.hpp"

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
    // Opcode -> where it is first, and whether every instruction on it so
    // far is SAMPLE or PRELOAD: the one pair IEEE 1149.1 lets share an
    // opcode, since one instruction did both before they were two.
    struct FirstUse {
        std::string at;
        bool sample_preload;
    };
    std::map<std::string, FirstUse> opcodes;
    for (std::size_t i = 0; i < m.instructions.size(); ++i) {
        const InstructionModel& instruction = m.instructions[i];
        const std::string at = indexed(list, i);
        if (instruction.action == InstructionAction::data_register &&
            (instruction.register_length < 1 ||
             instruction.register_length > max_register_length)) {
            faults.add(member(at, "length"),
                       "a register is 1 to " + std::to_string(max_register_length) + " bits long");
        } else if (instruction.action != InstructionAction::data_register &&
                   instruction.register_length != 0) {
            faults.add(member(at, "length"), "only a register instruction has a length");
        }
        const std::string opcode_at = member(at, "opcode");
        if (!is_bits(instruction.opcode) ||
            (sized && instruction.opcode.size() != static_cast<std::size_t>(m.ir_length))) {
            faults.add(opcode_at, sized ? "the opcode is not " + std::to_string(m.ir_length) +
                                              " characters 0 or 1, as the IR is long"
                                        : "the opcode is not characters 0 or 1");
            continue;
        }
        const bool sample_preload = instruction.action == InstructionAction::sample_preload;
        if (const auto [first, fresh] =
                opcodes.emplace(instruction.opcode, FirstUse{opcode_at, sample_preload});
            !fresh && !(sample_preload && first->second.sample_preload)) {
            faults.add(opcode_at, "duplicate opcode " + instruction.opcode, first->second.at);
        }
        if (instruction.opcode == all_ones && instruction.action != InstructionAction::bypass)
            faults.add(member(at, "action"), "the all-ones opcode is BYPASS");
    }
    const auto has = [&](InstructionAction action) {
        return std::any_of(m.instructions.begin(), m.instructions.end(),
                           [&](const InstructionModel& i) { return i.action == action; });
    };
    if (sized && !opcodes.contains(all_ones))
        faults.add(list, "no BYPASS instruction with the all-ones opcode " + all_ones);
    // Of a device known by its IDCODE alone nothing more is known.
    if (m.identified_only) return;
    if (!has(InstructionAction::sample_preload)) faults.add(list, "no SAMPLE/PRELOAD instruction");
    if (!has(InstructionAction::extest)) faults.add(list, "no EXTEST instruction");
    if (has(InstructionAction::idcode) && !m.idcode)
        faults.add(member(path, "idcode"), "an IDCODE instruction needs the device's IDCODE");
    if (!has(InstructionAction::idcode) && m.idcode)
        faults.add(member(path, "idcode"), "an IDCODE needs an IDCODE instruction");
}

// The instruction capture and the IDCODE pattern a BSDL file gives.
void check_patterns(const JtagDeviceModel& m, const std::string& path, ModelFaults& faults) {
    const auto is_pattern = [](std::string_view text) {
        return text.find_first_not_of("01X") == std::string_view::npos;
    };
    const std::string& capture = m.ir_capture;
    if (!capture.empty() &&
        (!is_pattern(capture) || capture.size() != static_cast<std::size_t>(m.ir_length) ||
         !capture.ends_with("01"))) {
        faults.add(member(path, "ir_capture"),
                   "the instruction capture is " + std::to_string(m.ir_length) +
                       " characters 0, 1 or X, as the IR is long, ending in 01");
    }
    const std::string& pattern = m.idcode_pattern;
    if (pattern.empty()) return;
    if (pattern.size() != 32 || !is_pattern(pattern)) {
        faults.add(member(path, "idcode_pattern"), "an IDCODE pattern is 32 characters 0, 1 or X");
        return;
    }
    if (!m.idcode) return;
    if (const auto bit = idcode_mismatch(pattern, *m.idcode)) {
        faults.add(member(path, "idcode"), "IDCODE " + hex_text(*m.idcode, 8) +
                                               " does not match the device's IDCODE " + pattern +
                                               " (bit " + std::to_string(*bit) + ")");
    }
}

// What the cells at one pin must agree on, and which of them drive and
// sense it.
struct PinSeen {
    std::string at;  // the path of its first cell
    std::optional<unsigned> number;
    std::string package_pin;
    std::string driver_at, sensor_at;
};

void check_pin(const BoundaryCellModel& cell, const std::string& at,
               std::map<std::string, PinSeen>& pins, std::map<unsigned, std::string>& numbers,
               ModelFaults& faults) {
    const CellFunctionInfo function = cell_info(cell);
    if (cell.pin.empty()) {
        faults.add(member(at, "pin"), "a cell at a pin has the pin's name");
        return;
    }
    const auto [seen, fresh] =
        pins.try_emplace(cell.pin, PinSeen{at, cell.pin_number, cell.package_pin, {}, {}});
    PinSeen& pin = seen->second;
    if (!fresh && (pin.number != cell.pin_number || pin.package_pin != cell.package_pin)) {
        faults.add(member(at, "number"),
                   "pin " + cell.pin + " has another number at its other cell", pin.at);
    }
    if (fresh && cell.pin_number) {
        if (const auto [first, unused] = numbers.emplace(*cell.pin_number, member(at, "number"));
            !unused) {
            faults.add(member(at, "number"),
                       "duplicate pin number " + std::to_string(*cell.pin_number), first->second);
        }
    }
    // A pin has one driver and one sensing cell at most; with two of a kind
    // no rule says which the pin follows.
    const auto one_of = [&](bool is, std::string& first, std::string_view what) {
        if (!is) return;
        if (first.empty()) {
            first = at;
        } else {
            faults.add(member(at, "pin"),
                       "duplicate pin " + cell.pin + ": a second cell " + std::string(what) + " it",
                       first);
        }
    };
    one_of(function.drives, pin.driver_at, "drives");
    one_of(function.senses, pin.sensor_at, "senses");
}

// A merged cell is an input cell that is also one of the functions that
// merge with an input: the two say what one cell captures and what its
// latch does, and no two functions but these can share that.
void check_merged(const BoundaryCellModel& cell, const std::string& at, ModelFaults& faults) {
    const CellFunctionInfo& first = cell_function_info(cell.function);
    const CellFunctionInfo& second = cell_function_info(*cell.merged);
    if ((first.function == CellFunction::input && second.merges_with_input) ||
        (second.function == CellFunction::input && first.merges_with_input))
        return;
    std::string others;
    for (const CellFunctionInfo& f : cell_functions) {
        if (f.merges_with_input) others += (others.empty() ? "" : ", ") + std::string(f.name);
    }
    faults.add(member(at, "merged"), "a merged cell is an input cell that is also one of " +
                                         others + ", not " + std::string(first.name) + " and " +
                                         std::string(second.name));
}

void check_cells(const JtagDeviceModel& m, const std::string& path, ModelFaults& faults) {
    const std::string list = member(path, "boundary");
    if (m.boundary.empty()) {
        faults.add(list, "no boundary register: a device has at least one cell");
        return;
    }
    std::map<std::string, PinSeen> pins;
    std::map<unsigned, std::string> numbers;
    for (std::size_t i = 0; i < m.boundary.size(); ++i) {
        const BoundaryCellModel& cell = m.boundary[i];
        const CellFunctionInfo function = cell_info(cell);
        const std::string at = indexed(list, i);
        if (cell.merged) check_merged(cell, at, faults);
        if (cell.safe_value != 0 && cell.safe_value != 1)
            faults.add(member(at, "safe"), "a level is 0 or 1");
        if (cell.control && (cell.disable_value != 0 && cell.disable_value != 1))
            faults.add(member(at, "disable"), "a level is 0 or 1");
        if (function.has_pin) {
            check_pin(cell, at, pins, numbers, faults);
        } else if (!cell.pin.empty() || cell.pin_number) {
            faults.add(at, "a " + std::string(function.name) + " cell has no pin");
        }
        const std::string control_at = member(at, "control");
        if (cell.control && !function.drives) {
            faults.add(control_at, "only a cell that drives its pin has a control cell");
        } else if (cell.control) {
            const std::size_t control = *cell.control;
            const bool itself = control == i && function.self_control;
            if (!itself &&
                (control >= m.boundary.size() || !cell_info(m.boundary[control]).switches)) {
                faults.add(control_at,
                           "cell " + std::to_string(control) + " is no control cell of the device");
            }
        } else if (function.needs_control) {
            faults.add(control_at,
                       "a " + std::string(function.name) + " cell needs a control cell");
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
    check_patterns(m, path, faults);
    if (m.idcode &&
        ((*m.idcode & 1u) == 0 || ((*m.idcode >> 1) & 0x7ffu) == reserved_manufacturer)) {
        faults.add(member(path, "idcode"),
                   "an IDCODE has bit 0 set and a manufacturer other than 0x7F");
    }
    if (!m.identified_only) check_cells(m, path, faults);
}

void check_chain(const JtagModel& model, ModelFaults& faults) {
    // A chain left to detection is checked once it is found.
    if (model.detect) {
        if (!model.board.wires.empty())
            faults.add("jtag.board.wires",
                       "a detected chain's board gives its pin_device alone: wires join the "
                       "pins of a simulated board, and a detected chain is a real one");
        return;
    }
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
    // Without a board the chain has no pin device.
    const std::string& pin_device = model.board.pin_device;
    if (model.chain.empty() || pin_device.empty()) return;
    const auto device =
        std::find_if(model.chain.begin(), model.chain.end(),
                     [&](const JtagDeviceModel& d) { return d.name == pin_device; });
    if (device == model.chain.end()) {
        faults.add("jtag.board.pin_device", "no device named " + pin_device + " in the chain");
    } else if (device->identified_only) {
        faults.add("jtag.board.pin_device",
                   "device " + pin_device +
                       " is known by its IR length and IDCODE alone, so it has no pins for the "
                       "scan-pin functions: give its BSDL file, or its instructions and "
                       "boundary cells");
    }
}

}  // namespace benchrig
