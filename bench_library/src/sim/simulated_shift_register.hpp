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

// The most stages a simulated shift register has: far more than a scan of
// it needs, and a bound on what one register takes.
inline constexpr int max_shift_register_length = 65536;

class SimulatedShiftRegister {
  public:
    // Adds, under `path`, a length below 1 or above
    // max_shift_register_length, or initial contents that are not `length`
    // characters of '0' and '1'. The pins are checked by the port,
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
