// The simulation as the back end of each family: the rows of the back-end
// table that run a bench's instruments, chain and ports as simulators.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATION_BACKEND_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATION_BACKEND_HPP

#include "bench/backend.hpp"

namespace benchrig::sim {

void check_gpib(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void check_jtag(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
void check_parallel_ports(const BenchModel& model, const BackendSettings& settings,
                          ModelFaults& faults);

void build_gpib(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);
void build_jtag(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly);
void build_parallel_ports(const BenchModel& model, const BackendSettings& settings,
                          BenchAssembly& assembly);

inline constexpr Backend gpib_backend{
    .family = Family::gpib,
    .name = simulation_backend,
    .summary = "simulated instruments, as the bench file describes them",
    .settings = {},
    .check = check_gpib,
    .build = build_gpib,
};

inline constexpr Backend jtag_backend{
    .family = Family::jtag,
    .name = simulation_backend,
    .summary = "a simulated chain on a simulated board, clocked TCK by TCK",
    .settings = {},
    .check = check_jtag,
    .build = build_jtag,
};

inline constexpr Backend parallel_ports_backend{
    .family = Family::parallel_ports,
    .name = simulation_backend,
    .summary = "simulated ports with what the bench file plugs into them",
    .settings = {},
    .check = check_parallel_ports,
    .build = build_parallel_ports,
};

}  // namespace benchrig::sim

#endif
