// Lookups in a chain device's model that every JTAG back end makes the same
// way: an instruction's opcode by what it does, and a boundary cell by its
// pin's name or package number. Pins are looked up here and nowhere else.
#ifndef BENCHRIG_MODEL_JTAG_LOOKUP_HPP
#define BENCHRIG_MODEL_JTAG_LOOKUP_HPP

#include <cstddef>
#include <optional>
#include <string_view>

#include "model/jtag_model.hpp"

namespace benchrig {

// The opcode of the device's first instruction doing `action`; BYPASS is
// asked for by its all-ones opcode, which every sound device has.
std::optional<std::string_view> opcode_of(const JtagDeviceModel& device, InstructionAction action);

// What Test-Logic-Reset selects: IDCODE, or BYPASS in a device without one.
std::optional<std::string_view> reset_opcode(const JtagDeviceModel& device);

// The boundary cell of the pin called `name`, or of package pin `number`;
// control cells have no pin.
std::optional<std::size_t> cell_of_pin(const JtagDeviceModel& device, std::string_view name);
std::optional<std::size_t> cell_of_pin_number(const JtagDeviceModel& device, unsigned number);

}  // namespace benchrig

#endif
