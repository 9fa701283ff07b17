#include "model/jtag_lookup.hpp"

#include <map>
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

JtagDeviceModel identified_device(std::string name, int ir_length,
                                  std::optional<std::uint32_t> idcode, std::string capture) {
    // A length outside what an IR has is the rules' to report, and no fault
    // of an opcode the file does not give: it is then one bit.
    const std::size_t ones =
        ir_length > 0 && ir_length <= 64 ? static_cast<std::size_t>(ir_length) : 1;
    JtagDeviceModel device{.name = std::move(name),
                           .ir_length = ir_length,
                           .ir_capture = std::move(capture),
                           .idcode = idcode};
    device.instructions.push_back(
        {.name = "BYPASS", .opcode = std::string(ones, '1'), .action = InstructionAction::bypass});
    device.identified_only = true;
    return device;
}

std::optional<int> idcode_mismatch(std::string_view pattern, std::uint32_t idcode) {
    for (int bit = 0; bit < 32 && static_cast<std::size_t>(bit) < pattern.size(); ++bit) {
        const char wanted = pattern[pattern.size() - 1 - static_cast<std::size_t>(bit)];
        if (wanted != 'X' && ((idcode >> bit) & 1u) != static_cast<unsigned>(wanted - '0'))
            return bit;
    }
    return std::nullopt;
}

namespace {

// Adds cell `index` to the cells of its pin; the first driving and the
// first sensing cell count (the model's rules allow one of each).
void take(PinCells& pin, const JtagDeviceModel& device, std::size_t index) {
    const CellFunctionInfo function = cell_info(device.boundary[index]);
    if (function.drives && !pin.drive) pin.drive = index;
    if (function.senses && !pin.sense) pin.sense = index;
}

template <typename Matches>
std::optional<PinCells> pin_where(const JtagDeviceModel& device, Matches matches) {
    std::optional<PinCells> pin;
    for (std::size_t i = 0; i < device.boundary.size(); ++i) {
        const BoundaryCellModel& cell = device.boundary[i];
        if (!cell_info(cell).has_pin || !matches(cell)) continue;
        if (!pin) pin = PinCells{.first = i};
        take(*pin, device, i);
    }
    return pin;
}

}  // namespace

std::optional<PinCells> pin_named(const JtagDeviceModel& device, std::string_view name) {
    return pin_where(device, [&](const BoundaryCellModel& cell) { return cell.pin == name; });
}

std::optional<PinCells> pin_numbered(const JtagDeviceModel& device, unsigned number) {
    return pin_where(device,
                     [&](const BoundaryCellModel& cell) { return cell.pin_number == number; });
}

std::optional<unsigned> package_pin_number(std::string_view package_pin) {
    constexpr unsigned columns = 1000;
    // Three letters reach row ZZZ, 18278, whose numbers still fit 32 bits;
    // nine digits do too.
    constexpr std::size_t most_letters = 3, most_digits = 9;
    std::size_t letters = 0;
    unsigned row = 0;
    // Case does not matter in a BSDL name.
    const auto letter = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    while (letters < package_pin.size() && letter(package_pin[letters]) >= 'A' &&
           letter(package_pin[letters]) <= 'Z') {
        if (letters < most_letters)
            row = row * 26 + static_cast<unsigned>(letter(package_pin[letters]) - 'A' + 1);
        ++letters;
    }
    const std::string_view digits = package_pin.substr(letters);
    if (digits.empty() || digits.size() > most_digits || letters > most_letters ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned number = 0;
    for (const char digit : digits) number = number * 10 + static_cast<unsigned>(digit - '0');
    if (letters == 0) return number;
    if (number == 0 || number >= columns) return std::nullopt;
    return row * columns + number;
}

std::vector<std::optional<PinCells>> pins_of_cells(const JtagDeviceModel& device) {
    std::map<std::string_view, PinCells> pins;
    for (std::size_t i = 0; i < device.boundary.size(); ++i) {
        const BoundaryCellModel& cell = device.boundary[i];
        if (!cell_info(cell).has_pin) continue;
        take(pins.try_emplace(cell.pin, PinCells{.first = i}).first->second, device, i);
    }
    std::vector<std::optional<PinCells>> of_cells(device.boundary.size());
    for (std::size_t i = 0; i < device.boundary.size(); ++i) {
        const BoundaryCellModel& cell = device.boundary[i];
        if (cell_info(cell).has_pin) of_cells[i] = pins.at(cell.pin);
    }
    return of_cells;
}

}  // namespace benchrig
