// What every JTAG back end needs of a bench's chain and the board it is on:
// the chain's devices (jtag_rules.hpp), and wires between their pins that
// the library can drive them by.
#ifndef BENCHRIG_MODEL_BOARD_RULES_HPP
#define BENCHRIG_MODEL_BOARD_RULES_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "model/jtag_lookup.hpp"
#include "model/jtag_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The device and the cells of the pin `ref` names, or nothing; then, when
// `faults` is given, what is missing (the device, or its pin) at `path`.
std::optional<std::pair<std::size_t, PinCells>> board_pin(const JtagModel& model, const PinRef& ref,
                                                          const std::string& path,
                                                          ModelFaults* faults);

// Adds every fault of the chain (jtag_rules.hpp) and of the board's wiring:
// a wire end that is not there, a wire from a pin that cannot drive or to
// one that cannot sense, two wires into one pin, or an undriven level other
// than 0 or 1.
void check_board(const JtagModel& model, ModelFaults& faults);

}  // namespace benchrig

#endif
