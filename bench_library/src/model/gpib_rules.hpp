// What every GPIB back end needs of a bench's instruments: a name and a
// primary address each, neither shared, a sound USB identity and sound
// serial line settings.
#ifndef BENCHRIG_MODEL_GPIB_RULES_HPP
#define BENCHRIG_MODEL_GPIB_RULES_HPP

#include <vector>

#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The faults of `instruments`, at "instruments[i].name", ".address",
// ".usb" (model/usb_identity.hpp) and ".serial"
// (model/serial_line_model.hpp).
void check_placements(const std::vector<Placement>& instruments, ModelFaults& faults);

}  // namespace benchrig

#endif
