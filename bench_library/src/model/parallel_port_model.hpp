// The bench's parallel ports as plain data: where each port sits in I/O
// space and what is plugged into its DB-25 connector. Nothing here runs;
// the model's rules check these structs (port_rules.hpp) and the simulated
// port executes them, so a bench read from a file and the built-in one take
// the same road. Pins are DB-25 pin numbers.
#ifndef BENCHRIG_MODEL_PARALLEL_PORT_MODEL_HPP
#define BENCHRIG_MODEL_PARALLEL_PORT_MODEL_HPP

#include <optional>
#include <string>
#include <vector>

namespace benchrig {

// A serial-in, serial-out shift register. On each rising edge of its clock
// pin every stage moves one place towards serial out and the first stage
// takes the serial-in level; serial out always shows the last stage.
struct ShiftRegisterModel {
    int length = 8;          // stages, at least 1
    int serial_in_pin = 0;   // a pin the port drives: data or control
    int clock_pin = 0;       // a pin the port drives: data or control
    int serial_out_pin = 0;  // a pin the port reads: status, or data while they are inputs
    // One '0' or '1' per stage, from the stage at serial in to the one at
    // serial out: the text a scan of `length` bits reads out first. Empty
    // means all zero.
    std::string initial_contents{};
};

// One wire of a loopback plug: the input pin shows the output pin's level.
struct LoopbackWire {
    int from_pin = 0;  // a pin the port drives: data or control
    int to_pin = 0;    // a pin the port reads: status, or data while they are inputs
};

// A JTAG cable of the parallel-port kind (DLC5, ByteBlaster): the port
// drives TCK, TMS and TDI on three of its lines and reads the chain's TDO on
// a fourth; its other end is the bench's JTAG chain, clocked on each rising
// edge of TCK with the TMS and TDI levels the port then shows.
struct JtagCableModel {
    int tck_pin = 0;  // pins the port drives: data or control
    int tms_pin = 0;
    int tdi_pin = 0;
    int tdo_pin = 0;  // a pin the port reads: status, or data while they are inputs
    // The cable's own inversions: the pin is low while the signal is high.
    bool tck_inverted = false;
    bool tms_inverted = false;
    bool tdi_inverted = false;
    bool tdo_inverted = false;
    // The cable of the table of cables (model/parport_cables.hpp) it is,
    // when the bench file named one; empty when it gave the pins.
    std::string cable{};
};

// One port and what is plugged into its connector. Where more than one
// thing could set a pin, the port's own drivers win over a device and a
// device over the pull-up. No two devices drive one pin, and a pin a device
// drives is no device's input, so every level settles in one pass.
struct PortModel {
    unsigned int base_address = 0;  // data at base, status at base + 1, control at base + 2
    bool inputs_pulled_up = true;   // an input that nothing drives reads high; false: low
    std::vector<ShiftRegisterModel> shift_registers{};
    std::vector<LoopbackWire> loopback_wires{};
    std::optional<JtagCableModel> jtag_cable{};
    // Where a back end for real ports finds this port, "/dev/parport0";
    // empty: it looks the port up by its base address. The simulation
    // ignores it, so one file runs on either.
    std::string device{};
};

struct ParallelPortModel {
    std::vector<PortModel> ports{};
};

}  // namespace benchrig

#endif
