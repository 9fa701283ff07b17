// The simulated JTAG chain as plain data: the boundary-scan devices in
// chain order and the board wiring between their pins. Nothing here runs;
// the simulated chain checks these structs once and clocks its devices by
// them, so a chain read from a file and the built-in one take the same road.
#ifndef BENCHRIG_MODEL_JTAG_MODEL_HPP
#define BENCHRIG_MODEL_JTAG_MODEL_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enum_tables.hpp"

namespace benchrig {

// The two paths a scan shifts through, from TDI to TDO.
enum class ScanPath { instruction, data };

// What an instruction does; an opcode a device does not list acts as BYPASS.
enum class InstructionAction {
    bypass,          // the one-bit bypass register between TDI and TDO
    idcode,          // the 32-bit identification register
    sample_preload,  // boundary register: captures the pins, updates only the latches
    extest,          // boundary register: the latches drive the pins
    clamp,           // bypass register while the latches drive the pins
    highz,           // bypass register with every output driver off
    // A data register the simulation knows by its length alone (USERCODE,
    // INTEST's boundary register, a device's own): it captures 0s, shifts,
    // and what is shifted in changes nothing; the pins stay with the device's
    // own logic.
    data_register,
};

struct InstructionActionInfo {
    InstructionAction action;
    std::string_view name;  // as a bench file writes it
};

inline constexpr std::array<InstructionActionInfo, 7> instruction_actions{{
    {InstructionAction::bypass, "bypass"},
    {InstructionAction::idcode, "idcode"},
    {InstructionAction::sample_preload, "sample_preload"},
    {InstructionAction::extest, "extest"},
    {InstructionAction::clamp, "clamp"},
    {InstructionAction::highz, "highz"},
    {InstructionAction::data_register, "register"},
}};

constexpr const InstructionActionInfo& instruction_action_info(InstructionAction action) {
    return instruction_actions[static_cast<std::size_t>(action)];
}

// The longest data register a `register` instruction may select: far more
// than any scan moves at once, few enough to keep in memory.
inline constexpr std::size_t max_register_length = 65536;

struct InstructionModel {
    std::string name{};  // "EXTEST", for people reading the chain
    // The instruction register's bits, most significant on the left, as many
    // characters as the device's IR length; BYPASS is all ones.
    std::string opcode{};
    InstructionAction action = InstructionAction::bypass;
    std::size_t register_length = 0;  // data_register only: its bits
};

// What a boundary cell does, by the functions BSDL gives them; `output` is
// the bench files' own name for an output with or without a control cell.
enum class CellFunction {
    input,          // senses its pin
    output,         // drives its pin; with a control cell it can be switched off
    control,        // enables or disables the drivers of the cells naming it
    bidirectional,  // drives its pin while its control cell enables it, and senses it
    output2,        // a two-state output; with a control cell (itself, for open
                    // drain) it lets go of the pin at the disable value
    output3,        // a three-state output, switched by its control cell
    controlr,       // a control cell that Test-Logic-Reset sets to disable
    internal,       // no pin: a cell of the device's own logic
    clock,          // senses a clock pin
    observe_only,   // senses its pin and drives nothing, not even the core
};

struct CellFunctionInfo {
    CellFunction function;
    std::string_view name;   // as a bench file writes it
    std::string_view bsdl;   // as a BSDL file writes it; empty when BSDL has no such word
    bool has_pin;            // the cell sits at a pin of the package
    bool drives;             // it can drive its pin
    bool senses;             // it reads its pin
    bool switches;           // a control cell: others name it as theirs
    bool needs_control;      // it drives only through a control cell
    bool self_control;       // it may be its own control cell (an open-drain output)
    bool disables_at_reset;  // Test-Logic-Reset puts its latch at the disable value
    // One cell may be an input cell and this function's too (a merged cell,
    // which IEEE 1149.1 allows for these): it captures the input's pin and
    // its latch does this function's work.
    bool merges_with_input;
};

// A row a function, its facts in columns.
// clang-format off
inline constexpr std::array<CellFunctionInfo, 10> cell_functions{{
    // function                   name             bsdl           pin    drives senses switch needs  self   reset  merges
    {CellFunction::input,         "input",         "input",       true,  false, true,  false, false, false, false, false},
    {CellFunction::output,        "output",        "",            true,  true,  false, false, false, true,  false, false},
    {CellFunction::control,       "control",       "control",     false, false, false, true,  false, false, false, true},
    {CellFunction::bidirectional, "bidirectional", "bidir",       true,  true,  true,  false, true,  false, false, false},
    {CellFunction::output2,       "output2",       "output2",     true,  true,  false, false, false, true,  false, true},
    {CellFunction::output3,       "output3",       "output3",     true,  true,  false, false, true,  false, false, true},
    {CellFunction::controlr,      "controlr",      "controlr",    false, false, false, true,  false, false, true,  true},
    {CellFunction::internal,      "internal",      "internal",    false, false, false, false, false, false, false, false},
    {CellFunction::clock,         "clock",         "clock",       true,  false, true,  false, false, false, false, false},
    {CellFunction::observe_only,  "observe_only",  "observe_only", true, false, true,  false, false, false, false, false},
}};
// clang-format on

constexpr const CellFunctionInfo& cell_function_info(CellFunction function) {
    return cell_functions[static_cast<std::size_t>(function)];
}

// What a pin does while the driver of its cell is switched off.
enum class DisableResult {
    z,      // nothing drives it: it reads what the board puts there
    weak0,  // a weak driver or a pull-down: 0 unless something else drives it
    weak1,
    pull0,
    pull1,
    keeper,  // a bus keeper: the level the driver last put out
};

struct DisableResultInfo {
    DisableResult result;
    std::string_view name;  // as a bench file writes it; BSDL writes it in capitals
    bool pulls;             // it holds the pin at `level` when nothing else drives it
    bool level;
};

inline constexpr std::array<DisableResultInfo, 6> disable_results{{
    {DisableResult::z, "z", false, false},
    {DisableResult::weak0, "weak0", true, false},
    {DisableResult::weak1, "weak1", true, true},
    {DisableResult::pull0, "pull0", true, false},
    {DisableResult::pull1, "pull1", true, true},
    {DisableResult::keeper, "keeper", false, false},
}};

constexpr const DisableResultInfo& disable_result_info(DisableResult result) {
    return disable_results[static_cast<std::size_t>(result)];
}

// A pin may have a cell that drives it and another that senses it (BSDL's
// output3 and input cells of one bidirectional port); they name the same pin
// with the same number.
struct BoundaryCellModel {
    CellFunction function = CellFunction::input;
    // A merged cell's second function: the cell is an input cell and one
    // that merges with it (merges_with_input), in either order.
    std::optional<CellFunction> merged{};
    std::string pin{};                     // the pin's name; empty for a cell without a pin
    std::optional<unsigned> pin_number{};  // its number for the scan-pin functions
    std::string package_pin{};             // BSDL's PIN_MAP name of it ("A12"); may be empty
    std::string cell_type{};               // BSDL's cell ("BC_1"); empty when not given
    int safe_value = 0;                    // what the cell holds at power-on, 0 or 1
    bool safe_any = false;                 // BSDL's X: any value is safe; the simulation takes 0
    std::optional<std::size_t> control{};  // a driving cell's control cell
    int disable_value = 0;                 // with `control`: the control level that disables
    DisableResult disable_result = DisableResult::z;  // with `control`: the pin while disabled
};

// What the cell does: its function's facts, or for a merged cell those of
// both its functions together.
constexpr CellFunctionInfo cell_info(const BoundaryCellModel& cell) {
    CellFunctionInfo info = cell_function_info(cell.function);
    if (!cell.merged) return info;
    const CellFunctionInfo& other = cell_function_info(*cell.merged);
    for (bool CellFunctionInfo::*fact :
         {&CellFunctionInfo::has_pin, &CellFunctionInfo::drives, &CellFunctionInfo::senses,
          &CellFunctionInfo::switches, &CellFunctionInfo::needs_control,
          &CellFunctionInfo::self_control, &CellFunctionInfo::disables_at_reset})
        info.*fact = info.*fact || other.*fact;
    info.merges_with_input = false;
    return info;
}

// Where a device read from a BSDL file was described.
struct BsdlSource {
    std::string file{};               // as the bench file names it
    std::string entity{};             // the entity's name
    std::string package{};            // the PIN_MAP constant the pins were numbered from
    std::vector<std::string> uses{};  // the VHDL packages its `use` clauses name, as written
};

struct JtagDeviceModel {
    std::string name{};
    int ir_length = 0;
    // What Capture-IR loads, most significant on the left, 0, 1 or X (taken
    // as 0) for each bit, ending in 01; empty: 0...01.
    std::string ir_capture{};
    std::optional<std::uint32_t> idcode{};  // none: reset selects BYPASS
    // The IDCODEs the device may have, BSDL's IDCODE_REGISTER: 32 characters
    // 0, 1 or X (any), most significant first; empty when not known.
    std::string idcode_pattern{};
    std::vector<InstructionModel> instructions{};
    // Cell 0 first: the cell nearest TDO, bit 0 of the boundary register.
    std::vector<BoundaryCellModel> boundary{};
    std::optional<BsdlSource> bsdl{};  // set for a device read from a BSDL file
    // A device known only by what a chain reads of it: its IR length and
    // its IDCODE (or none), as detection finds a device no BSDL file
    // describes, or a bench file gives one by those keys alone. Its one
    // instruction known is BYPASS, at all ones; Test-Logic-Reset selects its
    // IDCODE, whose opcode is not known; it has no boundary cells.
    bool identified_only = false;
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
    // The device whose pins the scan-pin functions address; empty for a
    // chain without a board, whose pin calls are refused.
    std::string pin_device{};
    std::vector<PinWire> wires{};
    int undriven_level = 1;  // what a pin reads when nothing drives it (its pull-up)
};

// A folder of BSDL files that chain detection matches devices against, by
// their IDCODEs.
struct BsdlFolder {
    std::string written{};  // as the bench file writes it, for the `bsdl` keys it suggests
    std::string path{};     // where it is: relative to the bench file's folder, resolved
};

struct JtagModel {
    std::vector<JtagDeviceModel> chain{};  // from the TDI end to the TDO end
    BoardModel board{};
    // The chain is not described but found at the back end's first call
    // (`chain: detect`): `chain` is empty, and the board names no device
    // but the pin device, by the name detection gives it.
    bool detect = false;
    std::vector<BsdlFolder> bsdl_path{};
};

// The rows of the tables above stand at their own enumerator.
static_assert(rows_in_enum_order(cell_functions, &CellFunctionInfo::function));
static_assert(rows_in_enum_order(instruction_actions, &InstructionActionInfo::action));
static_assert(rows_in_enum_order(disable_results, &DisableResultInfo::result));

}  // namespace benchrig

#endif
