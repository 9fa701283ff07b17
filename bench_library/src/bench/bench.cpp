#include "bench/bench.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace benchrig {

namespace {

// The back ends a forked child leaves alone for good (Bench::after_fork),
// kept where a leak checker finds them, so that one is not taken for lost
// at the child's exit: they stay on purpose.
constinit ForkSafeMutex left_lock{};
std::vector<const void*>* left_alone = nullptr;

void leave_alone(const void* backend) {
    std::lock_guard hold(left_lock);
    if (left_alone == nullptr) left_alone = new std::vector<const void*>();
    left_alone->push_back(backend);
}

}  // namespace

LockedFamily<GpibBus> Bench::lock_gpib_at(int address) {
    LockedFamily<GpibBus> family = lock(gpib);
    ForkSafeMutex* own = family.backend.transfer_lock(address);
    if (own == nullptr) return family;
    // Let go before the link's lock is waited for, so that a transfer still
    // at a slow instrument holds up no other link's. The bus stays: it is
    // replaced only in a forked child, at its first call, where no thread
    // of the parent runs.
    GpibBus& bus = family.backend;
    family.lock.unlock();
    return {std::unique_lock(*own), bus};
}

void Bench::after_fork(ForkSafeMutex& mutex, ForkSafeMutex::ForkNews news) {
    // The families under one lock share what the lock guards (the simulated
    // board and ports share their wires), so they go on or are built again
    // together.
    bool keep = true;
    const auto ask = [&](auto& slot) {
        if (slot.mutex.get() == &mutex)
            keep = slot.backend->keep_after_fork(news.interrupted) && keep;
    };
    ask(gpib);
    ask(jtag);
    ask(ports);
    // A bench that runs nothing has no state to lose.
    if (keep || !model || rebuild == nullptr) return;
    std::optional<Bench> fresh;
    try {
        fresh.emplace(rebuild(*model));
    } catch (...) {
        mutex.restore_fork_news(news);
        throw;
    }
    const auto replace = [&](auto& slot, auto& built) {
        if (slot.mutex.get() != &mutex) return;
        // Left alone for good: its destructor would end what the parent
        // still uses, and its state may be half changed.
        leave_alone(slot.backend.release());
        slot.backend = std::move(built.backend);
    };
    replace(gpib, fresh->gpib);
    replace(jtag, fresh->jtag);
    replace(ports, fresh->ports);
}

}  // namespace benchrig
