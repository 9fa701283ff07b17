// A shift register on a parallel port's pins, run from its model: it
// watches its clock pin and shifts on every rising edge.
#ifndef BENCHRIG_SIM_SIMULATED_SHIFT_REGISTER_HPP
#define BENCHRIG_SIM_SIMULATED_SHIFT_REGISTER_HPP

#include <deque>
#include <string>

#include "bench/db25_pins.hpp"
#include "model/model_faults.hpp"
#include "model/parallel_port_model.hpp"

namespace benchrig::sim {

class SimulatedShiftRegister {
  public:
    // Adds, under `path`, a length below 1 or initial contents that are not
    // `length` characters of '0' and '1'. The pins are checked by the port,
    // which knows what else is on the connector.
    static void check(const ShiftRegisterModel& model, const std::string& path,
                      ModelFaults& faults);

    // Throws std::invalid_argument with the first fault check finds.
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
