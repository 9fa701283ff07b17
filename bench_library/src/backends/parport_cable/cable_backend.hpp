// The parport_cable row of the back-end table: the JTAG chain on a real
// chain behind a cable on a PC parallel port (cable_chain.hpp), reached
// through Linux ppdev.
//
//   backends:
//     jtag:
//       name: parport_cable
//       cable: dlc5            # a row of model/parport_cables.cpp
//       address: 0x378         # the port: its base address,
//       device: /dev/parport0  #   or its device (or both)
#ifndef BENCHRIG_BACKENDS_PARPORT_CABLE_CABLE_BACKEND_HPP
#define BENCHRIG_BACKENDS_PARPORT_CABLE_CABLE_BACKEND_HPP

#include <array>

#include "backends/ppdev/ppdev_backend.hpp"
#include "bench/backend.hpp"

namespace benchrig::parport_cable {

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);

inline constexpr std::array<SettingKey, 5> settings{{
    {"cable", SettingType::text,
     "the cable on the port: dlc5, byteblaster, wiggler, ... (docs/jtag-parallel-cables.md)"},
    {"address", SettingType::integer,
     "the port's base address (0x378): the bench's parallel port there, or the kernel's"},
    {"device", SettingType::text, "the port's device (/dev/parport0), instead of its address"},
    ppdev::settings[0],  // parport_root
    ppdev::settings[1],  // device_directory
}};

inline constexpr Backend backend{
    .family = Family::jtag,
    .name = "parport_cable",
    .summary =
        "a real chain behind a JTAG cable (DLC5, ByteBlaster, Wiggler, ...) on a PC "
        "parallel port, through Linux ppdev",
    .settings = settings,
    .check = check,
    .build = build,
};

}  // namespace benchrig::parport_cable

#endif
