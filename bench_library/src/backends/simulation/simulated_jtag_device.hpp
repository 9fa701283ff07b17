// One boundary-scan device brought to life from its model: a TAP
// controller, an instruction register and the data registers the
// instructions select (bypass, identification, boundary), clocked one TCK
// at a time. Every device of a chain is this one class run on other data.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_JTAG_DEVICE_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_JTAG_DEVICE_HPP

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/simulation/bit_text.hpp"
#include "backends/simulation/scan_register.hpp"
#include "backends/simulation/tap_controller.hpp"
#include "model/jtag_lookup.hpp"
#include "model/jtag_model.hpp"

namespace benchrig::sim {

// The levels on a device's pins depend on the rest of the board, so the
// board answers for them.
class PinLevels {
  public:
    virtual bool level(std::size_t cell) const = 0;

  protected:
    ~PinLevels() = default;
};

class SimulatedJtagDevice {
  public:
    // Throws std::invalid_argument with the first fault check_device
    // (model/jtag_rules.hpp) finds in the model.
    explicit SimulatedJtagDevice(JtagDeviceModel model);

    const JtagDeviceModel& model() const { return model_; }
    TapState state() const { return state_; }
    // What the instruction now in the instruction register does.
    InstructionAction instruction() const { return action_; }
    // The opcode of the device's first instruction doing `action`.
    std::optional<std::string_view> opcode(InstructionAction action) const;

    // One TCK: TMS and TDI are taken on the rising edge, the register the
    // TAP state acts on captures, shifts or updates, and the TAP moves on.
    // Gives the level on TDO during this clock; outside Shift-DR and
    // Shift-IR TDO is off, and the line reads 1.
    bool clock(bool tms, bool tdi, const PinLevels& pins);
    // The level on TDO between clocks: what the next clock gives, since TDO
    // shows the bit the register holds next to it in Shift-DR and Shift-IR.
    bool tdo() const;
    // TRST: the TAP in Test-Logic-Reset at once, without a clock.
    void test_reset();

    // The level the device drives onto the pin of `cell` (any cell at the
    // pin), or nothing when the pin has no driver or its driver is off.
    std::optional<bool> driven(std::size_t cell) const;
    // The level the pin of `cell` is held at while its driver is off and
    // nothing else drives it: a pull or weak driver, or a bus keeper's last
    // level; nothing for a pin that floats.
    std::optional<bool> held(std::size_t cell) const;
    // The cells of the pin `cell` sits at; none for a cell without a pin.
    const std::optional<PinCells>& pin_of(std::size_t cell) const { return pins_.at(cell); }

  private:
    ScanRegister& selected_register();
    const ScanRegister& selected_register() const;
    bool selects_boundary() const;
    // The level cell `cell` puts out now: its update latch while EXTEST or
    // CLAMP holds the pins, else what the device's own logic would, which the
    // simulator takes to be the cell's safe value.
    bool cell_value(std::size_t cell) const;
    // The driving cell `driver` is switched off now.
    bool disabled(std::size_t driver) const;
    void capture_data(const PinLevels& pins);
    void decode_instruction();
    void enter_test_logic_reset();
    void keep_driven_levels();

    JtagDeviceModel model_;
    // For each cell, the cells of its pin (none for a cell without a pin).
    std::vector<std::optional<PinCells>> pins_;
    // The control cells Test-Logic-Reset switches off, and the level that does.
    std::vector<std::pair<std::size_t, bool>> reset_controls_;
    // The driving cells whose pins have a bus keeper, and what each keeps.
    std::vector<std::size_t> keepers_;
    Bits kept_;                  // one per cell; only the keepers' bits are used
    std::vector<Bits> opcodes_;  // one per instruction of the model
    Bits capture_ir_;            // what Capture-IR loads
    Bits reset_instruction_;     // IDCODE, or BYPASS without one or without its opcode
    TapState state_ = TapState::test_logic_reset;
    ScanRegister instruction_shift_;
    Bits instruction_;
    InstructionAction action_ = InstructionAction::bypass;
    ScanRegister bypass_;
    ScanRegister idcode_;
    ScanRegister other_register_;  // a data_register instruction's register
    ScanRegister boundary_shift_;
    Bits boundary_latch_;
};

}  // namespace benchrig::sim

#endif
