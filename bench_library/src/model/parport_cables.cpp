#include "model/parport_cables.hpp"

#include <algorithm>

namespace benchrig {

namespace {

constexpr bool high = true;
constexpr bool low = false;

// Where the facts come from, read as published and written here as pins:
//   - OpenOCD 0.12's parport driver, its table of cables
//     (src/jtag/drivers/parport.c, `cables[]`: data-port bit masks of TDO,
//     nTRST, TMS, TCK, TDI, nSRST, the outputs it inverts, the status bits
//     it inverts, the data byte at start, the LED bit), and the pin
//     numbers the same cables have in OpenOCD's later
//     tcl/interface/parport/*.cfg (`adapter gpio tdo 13`, ...). Data bit b
//     is pin b + 2; status bits 7, 6, 5, 4, 3 are pins 11, 10, 12, 13, 15.
//     OpenOCD's status inversion of bit 7 undoes the port's own inversion
//     of Busy, so its Wiggler-type cables carry TDO plainly on pin 11; a
//     reset's off level is the bit OpenOCD sets for "deasserted" after its
//     output inversion.
//   - UrJTAG 0.10's cable drivers (src/tap/cable/dlc5.c, byteblaster.c)
//     over its ppdev port driver (src/tap/parport/ppdev.c, which hands the
//     drivers pin levels: it undoes the port's inversion of Busy in the
//     status and of nStrobe, nAutoFeed and nSelectIn in the control byte).
//     The DLC5 holds PROG (D4, pin 6) high and CTRL (D3, pin 5) low in every
//     write; the ByteBlaster has TDO plainly on Busy (pin 11) and is enabled
//     by the control byte 0x0C, pins 16 and 17 high, 1 and 14 low.
constexpr std::array wirings{
    CableWiring{
        .name = "dlc5",
        .summary = "Xilinx Parallel Cable III (DLC5) and its clones",
        .tck = {3},
        .tms = {4},
        .tdi = {2},
        .tdo = {13},
        .held = {{{6, high, "PROG, the buffers' power"}, {5, low, "CTRL, the buffers' enable"}}}},
    CableWiring{.name = "byteblaster",
                .summary = "Altera ByteBlaster, ByteBlasterMV, ByteBlaster II",
                .tck = {2},
                .tms = {3},
                .tdi = {8},
                .tdo = {11},
                .held = {{{16, high, "the enable (control 0x0C)"},
                          {17, high, "the enable (control 0x0C)"},
                          {1, low, "the enable (control 0x0C)"},
                          {14, low, "the enable (control 0x0C)"}}}},
    CableWiring{.name = "wiggler",
                .summary = "Macraigor Wiggler and its clones",
                .tck = {4},
                .tms = {3},
                .tdi = {5},
                .tdo = {11},
                .held = {{{6, high, "nTRST off"}, {2, low, "SRST off"}, {9, high, "power"}}}},
    CableWiring{.name = "wiggler2",
                .summary = "Wiggler clone with an LED on pin 7",
                .tck = {4},
                .tms = {3},
                .tdi = {5},
                .tdo = {11},
                .held = {{{6, high, "nTRST off"},
                          {2, low, "SRST off"},
                          {9, high, "power"},
                          {7, high, "the LED"}}}},
    CableWiring{.name = "wiggler_ntrst_inverted",
                .summary = "Wiggler clone whose TRST is active high",
                .tck = {4},
                .tms = {3},
                .tdi = {5},
                .tdo = {11},
                .held = {{{6, low, "TRST off"}, {2, low, "SRST off"}, {9, high, "power"}}}},
    CableWiring{.name = "old_amt_wiggler",
                .summary = "the old Amontec Wiggler",
                .tck = {4},
                .tms = {3},
                .tdi = {5},
                .tdo = {11},
                .held = {{{2, low, "TRST off"}, {6, low, "SRST off"}, {9, high, "power"}}}},
    CableWiring{.name = "arm-jtag",
                .summary = "Olimex ARM-JTAG",
                .tck = {4},
                .tms = {3},
                .tdi = {5},
                .tdo = {11},
                .held = {{{2, low, "TRST off"}, {6, high, "nSRST off"}, {9, high, "power"}}}},
    CableWiring{.name = "chameleon",
                .summary = "Amontec Chameleon in its JTAG configuration",
                .tck = {2},
                .tms = {4},
                .tdi = {3},
                .tdo = {11}},
    CableWiring{.name = "triton",
                .summary = "Triton Starter Kit's JTAG cable",
                .tck = {2},
                .tms = {4},
                .tdi = {3},
                .tdo = {11},
                .held = {{{5, high, "nTRST off"}}}},
    CableWiring{.name = "lattice",
                .summary = "Lattice ispDOWNLOAD cable",
                .tck = {3},
                .tms = {4},
                .tdi = {2},
                .tdo = {10},
                .held = {{{6, high, "nTRST off"}, {5, high, "nSRST off"}}}},
    CableWiring{.name = "flashlink",
                .summary = "ST FlashLINK",
                .tck = {2},
                .tms = {3},
                .tdi = {4},
                .tdo = {12, true},
                .held = {{{6, low, "TRST off"}, {7, low, "SRST off"}}}},
    CableWiring{.name = "altium",
                .summary = "Altium Universal JTAG cable in its Xilinx mode",
                .tck = {3},
                .tms = {4},
                .tdi = {2},
                .tdo = {13},
                .held = {{{7, high, "nTRST off"},
                          {9, high, "nSRST off"},
                          {6, high, "power"},
                          {5, high, "the LED"}}}},
    CableWiring{.name = "aspo",
                .summary = "ASPO JTAG cable, TMS and TDI inverted",
                .tck = {5},
                .tms = {4, true},
                .tdi = {3, true},
                .tdo = {13},
                .held = {{{2, low, "TRST off"}, {6, low, "SRST off"}}}},
};

}  // namespace

std::span<const CableWiring> cable_wirings() { return wirings; }

const CableWiring* find_cable(std::string_view name) {
    const auto found = std::find_if(wirings.begin(), wirings.end(),
                                    [&](const CableWiring& row) { return row.name == name; });
    return found == wirings.end() ? nullptr : &*found;
}

JtagCableModel plugged_cable(const CableWiring& wiring) {
    return {.tck_pin = wiring.tck.pin,
            .tms_pin = wiring.tms.pin,
            .tdi_pin = wiring.tdi.pin,
            .tdo_pin = wiring.tdo.pin,
            .tck_inverted = wiring.tck.inverted,
            .tms_inverted = wiring.tms.inverted,
            .tdi_inverted = wiring.tdi.inverted,
            .tdo_inverted = wiring.tdo.inverted,
            .cable = std::string(wiring.name)};
}

std::string cable_names() {
    std::string names;
    for (const CableWiring& row : wirings) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

}  // namespace benchrig
