#include "backends/simulation/simulated_shift_register.hpp"

#include <algorithm>
#include <stdexcept>

#include "model/port_rules.hpp"

namespace benchrig::sim {

SimulatedShiftRegister::SimulatedShiftRegister(const ShiftRegisterModel& model)
    : model_(checked(model, [](const ShiftRegisterModel& m, ModelFaults& f) {
          check_shift_register(m, "", f);
      })) {
    const std::string& initial = model.initial_contents;
    if (initial.empty()) {
        // At least one stage, as the check made sure.
        stages_.assign(static_cast<std::size_t>(std::max(model.length, 1)), false);
        return;
    }
    for (const char c : initial) stages_.push_back(c == '1');
}

void SimulatedShiftRegister::see(const PinLevels& before, const PinLevels& after) {
    const auto clock = static_cast<std::size_t>(model_.clock_pin);
    if (before.at(clock) || !after.at(clock)) return;
    stages_.pop_back();
    stages_.push_front(after.at(static_cast<std::size_t>(model_.serial_in_pin)));
}

std::string SimulatedShiftRegister::contents() const {
    std::string text;
    for (const bool stage : stages_) text.push_back(stage ? '1' : '0');
    return text;
}

}  // namespace benchrig::sim
