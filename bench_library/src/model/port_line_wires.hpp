// The wires between the JTAG board's pins and the parallel ports' DB-25
// lines (jtag.board.port_wires): the two ends each joins, found in the
// model, and which way it drives. A port data or control line drives an
// input or bidirectional pin; an output or bidirectional pin drives a
// status line (or a data line while the port's data are inputs).
#ifndef BENCHRIG_MODEL_PORT_LINE_WIRES_HPP
#define BENCHRIG_MODEL_PORT_LINE_WIRES_HPP

#include <cstddef>
#include <vector>

#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

struct PortLineEnds {
    std::size_t device = 0;  // the chain device
    std::size_t cell = 0;    // the first cell of its pin (PinCells::first)
    unsigned int base = 0;   // the port's base address
    int pin = 0;             // the line's DB-25 pin
    bool port_to_board = false;
    bool board_to_port = false;
};

// The ends of every sound wire, in the bench's order, each wire checked
// against the sound ones before it. The faults of the others go to
// `faults`, when it is given, under "jtag.board.port_wires[i]": a device or
// pin the chain does not have, no port at the address, a number that is no
// DB-25 pin or is a ground pin, two ends neither of which can drive the
// other (a board input on a status line, a board output on a control line),
// or a wire that gives a pin or a line a second driver (two board pins on
// one line, two lines or a board wire and a line into one pin, a line the
// board drives that a device plugged into the port drives or reads).
std::vector<PortLineEnds> port_line_ends(const BenchModel& bench, ModelFaults* faults);

// The faults port_line_ends finds.
void check_port_line_wires(const BenchModel& bench, ModelFaults& faults);

}  // namespace benchrig

#endif
