#include "sim/simulated_shift_register.hpp"

#include <stdexcept>

namespace benchrig::sim {

SimulatedShiftRegister::SimulatedShiftRegister(const ShiftRegisterModel& model) : model_(model) {
    if (model.length < 1) throw std::invalid_argument("shift register needs at least one stage");
    const auto length = static_cast<std::size_t>(model.length);
    const std::string& initial = model.initial_contents;
    if (initial.empty()) {
        stages_.assign(length, false);
        return;
    }
    if (initial.size() != length || initial.find_first_not_of("01") != std::string::npos) {
        throw std::invalid_argument("shift register contents '" + initial + "' are not " +
                                    std::to_string(length) + " characters of 0 and 1");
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
