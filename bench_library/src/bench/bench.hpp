// The bench: the back end of each family, each behind a lock of its own.
// The library holds one bench for the process (process/process_bench.hpp),
// built at the first call from the bench file BENCHRIG_BENCH names (or the
// built-in bench) and never destroyed.
//
// A family's lock is held for the whole of one operation of its back end,
// so that each call sees and leaves the family whole; families that share
// state (the simulated JTAG board and simulated ports wired to each other)
// share one lock, and every other family has its own, so that a back end
// waiting on its hardware never holds up another family. A GPIB bus may
// give a lock of its own for each link to its instruments
// (GpibBus::transfer_lock): a transfer then holds the family's lock only
// to find that lock, and the link's for the whole transfer, so that a slow
// instrument holds up no transfer to an instrument on another link.
//
// In a child process the first call of a family, once it holds the
// family's lock, hands the family's back ends to keep_after_fork()
// (bench/fork_aware.hpp) and builds them again from the bench model when
// they ask for it, or when a thread the child does not have was inside one
// of them at the fork.
#ifndef BENCHRIG_BENCH_BENCH_HPP
#define BENCHRIG_BENCH_BENCH_HPP

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bench/gpib_bus.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/parallel_port.hpp"
#include "model/bench_model.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig {

template <typename Interface>
struct FamilySlot {
    std::unique_ptr<Interface> backend{};
    std::shared_ptr<ForkSafeMutex> mutex = std::make_shared<ForkSafeMutex>();
    std::string backend_name{};
};

template <typename Interface>
struct LockedFamily {
    std::unique_lock<ForkSafeMutex> lock;
    Interface& backend;
};

struct Bench {
    FamilySlot<GpibBus> gpib;
    FamilySlot<JtagChain> jtag;
    FamilySlot<ParallelPort> ports;
    bool refuses = false;  // the bench file could not be loaded: every call fails
    // What the families were built from, and how, to build them again in a
    // child process (assembly/build_bench.hpp's build_bench); null when
    // nothing was built (a bench file that did not load).
    std::shared_ptr<const BenchModel> model{};
    Bench (*rebuild)(const BenchModel& model) = nullptr;

    // The GPIB family's lock alone. It keeps out every transfer only on a
    // bus that gives no transfer locks (the simulation), or where every
    // transfer is made under it (benchrig-serve, whose clients' replies it
    // also guards); a library call's transfer goes through lock_gpib_at.
    LockedFamily<GpibBus> lock_gpib() { return lock(gpib); }
    // The GPIB bus for one transfer to `address` (a write, a read, or a
    // query's both): held under the bus's lock for that address, or under
    // the family's lock when the bus gives none.
    LockedFamily<GpibBus> lock_gpib_at(int address);
    LockedFamily<JtagChain> lock_jtag() { return lock(jtag); }
    LockedFamily<ParallelPort> lock_ports() { return lock(ports); }

  private:
    template <typename Interface>
    LockedFamily<Interface> lock(FamilySlot<Interface>& slot) {
        std::unique_lock held(*slot.mutex);
        if (const ForkSafeMutex::ForkNews news = slot.mutex->take_fork_news(); news.forked)
            [[unlikely]]
            after_fork(*slot.mutex, news);
        return {std::move(held), *slot.backend};
    }

    // In a child process, with `mutex` held: every family under it asked
    // whether it goes on, and built again when one does not.
    void after_fork(ForkSafeMutex& mutex, ForkSafeMutex::ForkNews news);
};

}  // namespace benchrig

#endif
