// Lookups in a chain device's model that every JTAG back end makes the same
// way: an instruction's opcode by what it does, and a pin's cells by the
// pin's name or number. Pins are looked up here and nowhere else.
#ifndef BENCHRIG_MODEL_JTAG_LOOKUP_HPP
#define BENCHRIG_MODEL_JTAG_LOOKUP_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/jtag_model.hpp"

namespace benchrig {

// The opcode of the device's first instruction doing `action`; BYPASS is
// asked for by its all-ones opcode, which every sound device has.
std::optional<std::string_view> opcode_of(const JtagDeviceModel& device, InstructionAction action);

// What Test-Logic-Reset selects: IDCODE, or BYPASS in a device without one;
// none for a device known by its IDCODE alone, whose IDCODE opcode is not
// known.
std::optional<std::string_view> reset_opcode(const JtagDeviceModel& device);

// A device known only by its IR length and IDCODE (JtagDeviceModel's
// identified_only): BYPASS at all ones is its one instruction; `capture`,
// what its IR captures, may be empty (0...01).
JtagDeviceModel identified_device(std::string name, int ir_length,
                                  std::optional<std::uint32_t> idcode, std::string capture = {});

// The first bit (0 the least significant) at which `idcode` differs from
// `pattern`, 32 characters 0, 1 or X (any), most significant first, as
// BSDL's IDCODE_REGISTER gives them; none when it matches.
std::optional<int> idcode_mismatch(std::string_view pattern, std::uint32_t idcode);

// The boundary cells at one pin: a pin has a cell that drives it, one that
// senses it, or both (one bidirectional cell, or two cells such as BSDL's
// output3 and input of one port).
struct PinCells {
    std::size_t first = 0;               // its first cell, which stands for the pin
    std::optional<std::size_t> drive{};  // the cell that drives it
    std::optional<std::size_t> sense{};  // the cell that senses it
    // The cell whose capture gives the level on the pin: the one that
    // senses it, else its output cell, which captures its pin too.
    std::size_t captured() const { return sense.value_or(first); }
};

// The pin called `name`, or the one numbered `number` for the scan-pin
// functions; none when the device has no such pin.
std::optional<PinCells> pin_named(const JtagDeviceModel& device, std::string_view name);
std::optional<PinCells> pin_numbered(const JtagDeviceModel& device, unsigned number);

// The number the scan-pin functions address a package pin by, from its name
// in the device's pin map: a pin named by a number has that number ("17" is
// 17); a grid pin, row letters then column digits, has row * 1000 + column,
// the rows counted A = 1 to Z = 26, AA = 27 and on ("A12" is 1012, "B3" is
// 2003, "AA10" is 27010). Any other name, or a column of more than three
// digits, has no number.
std::optional<unsigned> package_pin_number(std::string_view package_pin);

// For each boundary cell, the pin it sits at; none for a cell without a pin.
std::vector<std::optional<PinCells>> pins_of_cells(const JtagDeviceModel& device);

}  // namespace benchrig

#endif
