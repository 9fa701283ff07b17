#include "bench/fork_safe_mutex.hpp"

#include <pthread.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace benchrig {

namespace {

// The registry's own lock: held for a few pointer moves at a time, never
// while waiting on anything, so the fork handlers simply take it.
class RegistryLock {
  public:
    void lock() {
        for (int expected = 0; !state_.compare_exchange_weak(expected, 1, std::memory_order_acquire);
             expected = 0)
            state_.wait(1, std::memory_order_relaxed);
    }
    void unlock() {
        state_.store(0, std::memory_order_release);
        state_.notify_all();
    }
    // In a child: the forking thread took it in the prepare handler.
    void reset() { state_.store(0, std::memory_order_relaxed); }

  private:
    std::atomic<int> state_{0};
};

// At most this many locks of the AtFork::wait kind: the library has one.
constexpr std::size_t waited_capacity = 4;

}  // namespace

// Every ForkSafeMutex, and the three fork handlers that keep them usable.
struct ForkRegistry {
    RegistryLock lock;
    ForkSafeMutex* first = nullptr;
    // Locks a fork waits for. They are taken before the registry's lock, so
    // that a thread holding one may still make new locks (the bench's first
    // build makes its families' locks) while a fork waits for it.
    std::array<std::atomic<ForkSafeMutex*>, waited_capacity> waited{};
    std::atomic<unsigned int> generation{0};

    void add(ForkSafeMutex& mutex) {
        if (mutex.at_fork_ == AtFork::wait) {
            for (std::atomic<ForkSafeMutex*>& slot : waited) {
                ForkSafeMutex* empty = nullptr;
                if (slot.compare_exchange_strong(empty, &mutex)) return;
            }
            std::abort();  // more waited locks than the library has
        }
        const std::lock_guard guard(lock);
        mutex.next_ = first;
        if (first != nullptr) first->previous_ = &mutex;
        first = &mutex;
    }

    void remove(ForkSafeMutex& mutex) {
        if (mutex.at_fork_ == AtFork::wait) {
            for (std::atomic<ForkSafeMutex*>& slot : waited) {
                ForkSafeMutex* self = &mutex;
                if (slot.compare_exchange_strong(self, nullptr)) return;
            }
            return;
        }
        const std::lock_guard guard(lock);
        if (mutex.previous_ != nullptr) mutex.previous_->next_ = mutex.next_;
        if (mutex.next_ != nullptr) mutex.next_->previous_ = mutex.previous_;
        if (first == &mutex) first = mutex.next_;
    }

    // Before the fork, in the forking thread: every waited lock, then the
    // list, so that the child finds both whole.
    void prepare() {
        for (std::atomic<ForkSafeMutex*>& slot : waited) {
            if (ForkSafeMutex* mutex = slot.load(std::memory_order_acquire)) mutex->lock();
        }
        lock.lock();
    }

    void in_parent() {
        lock.unlock();
        for (auto slot = waited.rbegin(); slot != waited.rend(); ++slot) {
            if (ForkSafeMutex* mutex = slot->load(std::memory_order_relaxed)) mutex->unlock();
        }
    }

    // In the child, where only the forking thread runs: only atomic stores
    // and plain writes, as a child of a threaded process may do before it
    // calls anything else.
    void in_child() {
        generation.fetch_add(1, std::memory_order_relaxed);
        lock.reset();
        for (ForkSafeMutex* mutex = first; mutex != nullptr; mutex = mutex->next_) {
            // A lock held now was held by a thread the child does not have.
            const bool held = mutex->state_.load(std::memory_order_relaxed) != 0;
            mutex->state_.store(0, std::memory_order_relaxed);
            mutex->news_ = {.forked = true, .interrupted = held || mutex->news_.interrupted};
        }
        for (std::atomic<ForkSafeMutex*>& slot : waited) {
            ForkSafeMutex* mutex = slot.load(std::memory_order_relaxed);
            if (mutex == nullptr) continue;
            // Taken by the forking thread in prepare(), so nobody was inside.
            mutex->state_.store(0, std::memory_order_relaxed);
            mutex->news_.forked = true;
        }
    }
};

namespace {

// Constant-initialised, so that it is there before any lock of any other
// file is made, and never destroyed: a lock may be made or dropped while the
// process exits.
constinit ForkRegistry registry;

void prepare_fork() { registry.prepare(); }
void after_fork_in_parent() { registry.in_parent(); }
void after_fork_in_child() { registry.in_child(); }

// Registered when the library is loaded, before any call can take a lock.
[[maybe_unused]] const bool handlers_registered = [] {
    return pthread_atfork(prepare_fork, after_fork_in_parent, after_fork_in_child) == 0;
}();

}  // namespace

ForkSafeMutex::ForkSafeMutex(AtFork at_fork) : at_fork_(at_fork) { registry.add(*this); }

ForkSafeMutex::~ForkSafeMutex() { registry.remove(*this); }

void ForkSafeMutex::lock_contended(int seen) {
    // Marked contended while anyone may wait, so that unlock wakes one.
    if (seen != contended) seen = state_.exchange(contended, std::memory_order_acquire);
    while (seen != 0) {
        state_.wait(contended, std::memory_order_relaxed);
        seen = state_.exchange(contended, std::memory_order_acquire);
    }
}

unsigned int fork_generation() { return registry.generation.load(std::memory_order_relaxed); }

}  // namespace benchrig
