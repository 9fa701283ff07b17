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
#include <utility>
#include <vector>

#include "bench/bench.hpp"
#include "model/backend_settings.hpp"
#include "model/bench_model.hpp"
#include "model/family.hpp"
#include "model/model_faults.hpp"

namespace benchrig {

// A bench under construction. The rows of one bench build into it in the
// order of `families`. What the families of one back end share (the
// simulation's lock, and the wires between its board and its ports) is made
// by the first of them that asks for it and found there by the others; the
// assembly holds it without knowing what it is.
class BenchAssembly {
  public:
    explicit BenchAssembly(Bench& built) : bench(built) {}

    Bench& bench;

    // The bench's one `Parts`, which `make` gives (a std::shared_ptr<Parts>)
    // at the first call of any row.
    template <typename Parts, typename Make>
    Parts& shared(Make&& make) {
        for (const Held& held : shared_) {
            if (held.kind == &kind_of<Parts>) return *static_cast<Parts*>(held.parts.get());
        }
        std::shared_ptr<Parts> parts = std::forward<Make>(make)();
        Parts& made = *parts;
        shared_.push_back({&kind_of<Parts>, std::move(parts)});
        return made;
    }

  private:
    // One address for each kind of parts, which tells them apart.
    template <typename Parts>
    static constexpr char kind_of = 0;

    struct Held {
        const void* kind;
        std::shared_ptr<void> parts;
    };
    std::vector<Held> shared_;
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
