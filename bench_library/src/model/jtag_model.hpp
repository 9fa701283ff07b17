// The simulated JTAG chain as plain data: the boundary-scan devices in
// chain order and the board wiring between their pins. Nothing here runs;
// the simulated chain checks these structs once and clocks its devices by
// them, so a chain read from a file and the built-in one take the same road.
#ifndef BENCHRIG_SIM_JTAG_MODEL_HPP
#define BENCHRIG_SIM_JTAG_MODEL_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchrig {

// What an instruction does; an opcode a device does not list acts as BYPASS.
enum class InstructionAction {
    bypass,          // the one-bit bypass register between TDI and TDO
    idcode,          // the 32-bit identification register
    sample_preload,  // boundary register: captures the pins, updates only the latches
    extest,          // boundary register: the latches drive the pins
    clamp,           // bypass register while the latches drive the pins
    highz,           // bypass register with every output driver off
};

struct InstructionActionInfo {
    InstructionAction action;
    std::string_view name;  // as a bench file writes it
};

inline constexpr std::array<InstructionActionInfo, 6> instruction_actions{{
    {InstructionAction::bypass, "bypass"},
    {InstructionAction::idcode, "idcode"},
    {InstructionAction::sample_preload, "sample_preload"},
    {InstructionAction::extest, "extest"},
    {InstructionAction::clamp, "clamp"},
    {InstructionAction::highz, "highz"},
}};

struct InstructionModel {
    std::string name{};  // "EXTEST", for people reading the chain
    // The instruction register's bits, most significant on the left, as many
    // characters as the device's IR length; BYPASS is all ones.
    std::string opcode{};
    InstructionAction action = InstructionAction::bypass;
};

enum class CellFunction {
    input,          // senses its pin
    output,         // drives its pin; with a control cell it can be switched off
    control,        // enables or disables the drivers of the cells naming it
    bidirectional,  // drives its pin while its control cell enables it, and senses it
};

struct CellFunctionInfo {
    CellFunction function;
    std::string_view name;  // as a bench file writes it
    bool has_pin;           // the cell sits at a pin of the package
    bool drives;            // it can drive its pin
    bool senses;            // it reads its pin
};

inline constexpr std::array<CellFunctionInfo, 4> cell_functions{{
    {CellFunction::input, "input", true, false, true},
    {CellFunction::output, "output", true, true, false},
    {CellFunction::control, "control", false, false, false},
    {CellFunction::bidirectional, "bidirectional", true, true, true},
}};

constexpr const CellFunctionInfo& cell_function_info(CellFunction function) {
    return cell_functions[static_cast<std::size_t>(function)];
}

struct BoundaryCellModel {
    CellFunction function = CellFunction::input;
    std::string pin{};                     // the pin's name; empty for a control cell
    std::optional<unsigned> pin_number{};  // the package pin; none for a control cell
    int safe_value = 0;                    // what the cell holds at power-on, 0 or 1
    std::optional<std::size_t> control{};  // output or bidirectional: its control cell
    int disable_value = 0;                 // with `control`: the control level that disables
};

struct JtagDeviceModel {
    std::string name{};
    int ir_length = 0;
    std::optional<std::uint32_t> idcode{};  // none: reset selects BYPASS
    std::vector<InstructionModel> instructions{};
    // Cell 0 first: the cell nearest TDO, bit 0 of the boundary register.
    std::vector<BoundaryCellModel> boundary{};
};

struct PinRef {
    std::string device{};  // a device's name
    std::string pin{};     // one of its pins, by name
};

// `from` (an output or bidirectional pin) drives `to` (an input or
// bidirectional pin), possibly on another device of the chain.
struct PinWire {
    PinRef from{};
    PinRef to{};
};

struct BoardModel {
    std::string pin_device{};  // the device whose pins the scan-pin functions address
    std::vector<PinWire> wires{};
    int undriven_level = 1;  // what a pin reads when nothing drives it (its pull-up)
};

struct JtagModel {
    std::vector<JtagDeviceModel> chain{};  // from the TDI end to the TDO end
    BoardModel board{};
};

// The rows of the tables above stand at their own enumerator.
static_assert([] {
    for (std::size_t i = 0; i < cell_functions.size(); ++i) {
        if (static_cast<std::size_t>(cell_functions[i].function) != i) return false;
    }
    for (std::size_t i = 0; i < instruction_actions.size(); ++i) {
        if (static_cast<std::size_t>(instruction_actions[i].action) != i) return false;
    }
    return true;
}());

}  // namespace benchrig

#endif
