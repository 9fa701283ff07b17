#include "sim/default_parallel_port.hpp"

namespace benchrig::sim {

ParallelPortModel default_parallel_port() {
    ParallelPortModel model;
    model.ports = {
        {.base_address = default_scan_port,
         .shift_registers = {{.length = 8,
                              .serial_in_pin = 2,    // D0
                              .clock_pin = 3,        // D1
                              .serial_out_pin = 10,  // nAck
                              .initial_contents = "00000000"}}},
        // Two data bits straight through, one onto the inverted Busy line, and
        // an inverted and a plain control line, so every inversion shows.
        {.base_address = default_loopback_port,
         .loopback_wires = {{.from_pin = 2, .to_pin = 15},     // D0 -> nError
                            {.from_pin = 3, .to_pin = 13},     // D1 -> Select
                            {.from_pin = 4, .to_pin = 11},     // D2 -> Busy
                            {.from_pin = 1, .to_pin = 12},     // nStrobe -> Paper-Out
                            {.from_pin = 16, .to_pin = 10}}},  // nInit -> nAck
        {.base_address = default_empty_port},
    };
    return model;
}

}  // namespace benchrig::sim
