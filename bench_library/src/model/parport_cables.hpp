// How each JTAG cable for the PC parallel port is wired: which DB-25 pin
// carries TCK, TMS and TDI from the port and TDO back to it, whether the
// cable inverts a signal on its way, and which lines it needs held at a
// level while it is in use (its buffers' power or enable, its reset lines
// off, its LED). One row per cable: the parport_cable back end drives a
// real chain through the row a bench file names, and a simulated port's
// `jtag_cable: {cable: NAME}` is wired as the row says.
#ifndef BENCHRIG_MODEL_PARPORT_CABLES_HPP
#define BENCHRIG_MODEL_PARPORT_CABLES_HPP

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "model/parallel_port_model.hpp"

namespace benchrig {

// A JTAG signal on a pin. `inverted`: the pin is low while the signal is
// high. This is the cable's own inversion, between its JTAG header and the
// DB-25 pin; the port's (Busy, nStrobe, nAutoFeed, nSelectIn) is the DB-25
// table's (model/db25_pins.hpp).
struct CableLine {
    int pin = 0;
    bool inverted = false;
};

// A pin the cable needs at a level while it is in use.
struct HeldLine {
    int pin = 0;  // 0: no line
    bool level = false;
    std::string_view what{};
};

struct CableWiring {
    std::string_view name;
    std::string_view summary;
    CableLine tck, tms, tdi;  // pins the port drives
    CableLine tdo;            // the pin it reads
    std::array<HeldLine, 4> held{};
};

std::span<const CableWiring> cable_wirings();

// The row called `name`, or null.
const CableWiring* find_cable(std::string_view name);

// "dlc5, byteblaster, wiggler, ...".
std::string cable_names();

// What a port with the cable plugged in has on its pins.
JtagCableModel plugged_cable(const CableWiring& wiring);

}  // namespace benchrig

#endif
