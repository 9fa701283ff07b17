/*
 * Models the register as a queue of stages with serial in at the front and serial out at the back.
 * The constructor fills it from a checked model, and from then on only a rising clock edge changes
 * it, one stage at a time, so its length stays as built.
 */
#include "sim/simulated_shift_register.hpp"

#include <algorithm>
#include <stdexcept>

namespace benchrig::sim {

void SimulatedShiftRegister::check(const ShiftRegisterModel& model, const std::string& path,
                                   ModelFaults& faults) {
    // A wrong length ends the check, since the contents are judged against it.
    if (model.length < 1) {
        faults.add(member(path, "length"), "a shift register has at least one stage");
        return;
    }
    if (model.length > max_shift_register_length) {
        faults.add(member(path, "length"), "a shift register has at most " +
                                               std::to_string(max_shift_register_length) +
                                               " stages");
        return;
    }
    const std::string& initial = model.initial_contents;
    // Empty contents are allowed and start every stage at 0.
    if (!initial.empty() && (initial.size() != static_cast<std::size_t>(model.length) ||
                             initial.find_first_not_of("01") != std::string::npos)) {
        faults.add(member(path, "contents"), "the contents are not " +
                                                 std::to_string(model.length) +
                                                 " characters 0 or 1, one per stage");
    }
}

SimulatedShiftRegister::SimulatedShiftRegister(const ShiftRegisterModel& model)
    : model_(checked(model, [](const ShiftRegisterModel& m, ModelFaults& f) { check(m, "", f); })) {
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
    // Leaves unless the clock was low before and is high after.
    if (before.at(clock) || !after.at(clock)) return;
    // Dropping the back and adding at the front moves each bit one stage on: 100 with serial in
    // high becomes 110.
    stages_.pop_back();
    stages_.push_front(after.at(static_cast<std::size_t>(model_.serial_in_pin)));
}

std::string SimulatedShiftRegister::contents() const {
    std::string text;
    for (const bool stage : stages_) text.push_back(stage ? '1' : '0');
    return text;
}

}  // namespace benchrig::sim
