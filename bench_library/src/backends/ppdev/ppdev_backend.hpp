// The `ppdev` row of the back-end table: the parallel ports on the PC's
// real ports through Linux ppdev (ppdev_ports.hpp).
//
//   backends:
//     parallel_ports:
//       name: ppdev
//       parport_root: /proc/sys/dev/parport   # the default
//       device_directory: /dev                # the default
//   parallel_ports:                           # optional: without it, every
//     - {address: 0x378}                      # port the kernel lists
//     - {address: 0x278, device: /dev/parport1}
#ifndef BENCHRIG_BACKENDS_PPDEV_PPDEV_BACKEND_HPP
#define BENCHRIG_BACKENDS_PPDEV_PPDEV_BACKEND_HPP

#include <array>
#include <memory>

#include "bench/backend.hpp"

namespace benchrig::ppdev {

class PpdevDevices;

void check(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);

// The bench's ppdev devices, made by the first family that needs them.
// Each family that uses them takes their lock, so that the parallel ports
// and a JTAG cable on one of them never move the port's lines at once.
std::shared_ptr<PpdevDevices> bench_devices(BenchAssembly& assembly);

inline constexpr std::array<SettingKey, 2> settings{{
    {"parport_root", SettingType::text,
     "where the kernel lists its parallel ports and their base addresses "
     "(default /proc/sys/dev/parport)"},
    {"device_directory", SettingType::text,
     "where the ports' devices parport0, parport1, ... are (default /dev)"},
}};

inline constexpr Backend backend{
    .family = Family::parallel_ports,
    .name = "ppdev",
    .summary = "the PC's parallel ports through Linux ppdev (/dev/parportN)",
    .settings = settings,
    .check = check,
    .build = build,
};

}  // namespace benchrig::ppdev

#endif
