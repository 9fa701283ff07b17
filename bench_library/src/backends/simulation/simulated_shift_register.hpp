// A shift register on a parallel port's pins, run from its model: it
// watches its clock pin and shifts on every rising edge.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_SHIFT_REGISTER_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_SHIFT_REGISTER_HPP

#include <deque>
#include <string>

#include "model/db25_pins.hpp"
#include "model/parallel_port_model.hpp"

namespace benchrig::sim {

class SimulatedShiftRegister {
  public:
    // Throws std::invalid_argument with the first fault
    // check_shift_register (model/port_rules.hpp) finds.
    explicit SimulatedShiftRegister(const ShiftRegisterModel& model);

    // Called with the pin levels before and after every change on the
    // connector; shifts once when the clock pin went from low to high,
    // taking serial in as it stands after the change.
    void see(const PinLevels& before, const PinLevels& after);

    bool serial_out() const { return stages_.back(); }
    const ShiftRegisterModel& model() const { return model_; }
    // The stages in the order of ShiftRegisterModel::initial_contents.
    std::string contents() const;

  private:
    ShiftRegisterModel model_;
    std::deque<bool> stages_;  // front: the stage at serial in
};

}  // namespace benchrig::sim

#endif
