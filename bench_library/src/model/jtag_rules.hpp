// What IEEE 1149.1 asks of a chain's devices, whatever drives the chain:
// checked on the model, so the simulation and every real back end refuse
// the same devices with the same words.
#ifndef BENCHRIG_MODEL_JTAG_RULES_HPP
#define BENCHRIG_MODEL_JTAG_RULES_HPP

#include <string>

#include "model/jtag_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// The IR lengths a device may have.
inline constexpr int min_ir_length = 2;
inline constexpr int max_ir_length = 32;

// Every fault of one device's model, under `path` ("jtag.chain[1]"): its
// name, its IR length, the opcodes (each as long as the IR, none twice but
// SAMPLE's and PRELOAD's, all ones BYPASS), a register instruction's length, the mandatory
// BYPASS, SAMPLE/PRELOAD and EXTEST, an IDCODE with bit 0 set and a
// manufacturer other than 0x7F exactly when an instruction selects it (and
// matching the device's IDCODE pattern when it has one), an instruction
// capture ending in 01, and a boundary register whose cells hold together:
// each pin named, with one number on all its cells and at most one cell
// that drives it and one that senses it, control cells where a driver
// needs or names one. Of a device known by its IDCODE alone
// (identified_only) only its name, IR length, opcodes, BYPASS and IDCODE
// are known, and checked.
void check_device(const JtagDeviceModel& device, const std::string& path, ModelFaults& faults);

// Every fault of the chain under "jtag": at least one device, no name twice,
// each device, and the board's pin device, when it names one, one of them
// with pins. A chain left to detection has no devices yet, and a board of
// its pin device alone.
void check_chain(const JtagModel& model, ModelFaults& faults);

}  // namespace benchrig

#endif
