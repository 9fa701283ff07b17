// The back ends, one row each in one table (backend_table.cpp), chosen by
// name for each family of a bench: a bench file's `backends:` names them,
// and every family it leaves out runs on the simulation. Adding a back end
// is a source file behind its family's interface (gpib_bus.hpp,
// jtag_chain.hpp, parallel_port.hpp) and a row in the table.
//
// A program may fork while a back end is in use. Every lock a back end
// takes is a ForkSafeMutex (fork_safe_mutex.hpp), and a back end that holds
// descriptors, engine processes or threads overrides keep_after_fork()
// (fork_aware.hpp): it closes its copy of each descriptor and returns false,
// and the child builds it again with `build`. Open every descriptor with
// O_CLOEXEC (SOCK_CLOEXEC), so that neither an engine nor a script's child
// inherits it. An engine may be started with posix_spawn, or fork and exec,
// under the family's lock: the fork handlers never wait for a family lock.
#ifndef BENCHRIG_BENCH_BACKENDS_HPP
#define BENCHRIG_BENCH_BACKENDS_HPP

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bench/bench.hpp"
#include "model/backend_settings.hpp"
#include "model/bench_model.hpp"
#include "model/family.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

namespace sim {
struct SharedParts;
}
namespace ppdev {
class PpdevDevices;
}

// A bench under construction. The rows of one bench build into it in the
// order of `families`; what the simulated families share (their lock, the
// wires between the board and the ports) is made by the first of them that
// needs it, and so are the ppdev devices (with their lock) that the
// parallel ports and a JTAG cable on one of them share.
struct BenchAssembly {
    Bench& bench;
    std::shared_ptr<sim::SharedParts> simulation{};
    std::shared_ptr<ppdev::PpdevDevices> ppdev_devices{};
};

struct Backend {
    Family family;
    std::string_view name;
    std::string_view summary;  // one line, for benchrig-bench and diagnostics
    // The keys the back end takes beside `name` under `backends.<family>`.
    std::span<const SettingKey> settings;
    // Adds every fault the back end finds in what the model asks of it: its
    // family's part of the model and its settings.
    void (*check)(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults);
    // Puts the back end into its family's slot of `assembly.bench`, from a
    // model that `check` found sound. Starts no engine and opens no device:
    // a back end does that at its first call, so that checking a bench file
    // touches no hardware.
    void (*build)(const BenchModel& model, const BackendSettings& settings,
                  BenchAssembly& assembly);
};

std::span<const Backend> backends();

// The row of `family` called `name`, or null.
const Backend* find_backend(Family family, std::string_view name);

// The names the table holds for `family`, "simulation, openocd".
std::string backend_names(Family family);

}  // namespace benchrig

#endif
