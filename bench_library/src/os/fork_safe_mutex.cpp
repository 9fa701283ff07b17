#include "os/fork_safe_mutex.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace benchrig {

namespace {

// The registry's own lock: held for a few pointer moves at a time, never
// while waiting on anything, so the fork handlers simply take it.
class RegistryLock {
  public:
    void lock() {
        for (int expected = 0;
             !state_.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0)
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
    std::size_t waited_enrolled = 0;  // under `lock`
    // The waited locks the forking thread holds from prepare() to
    // in_parent() or in_child(), under `lock`, which it holds as long.
    using Waited = std::array<ForkSafeMutex*, waited_capacity>;
    Waited held_waited{};
    std::size_t held_count = 0;
    std::atomic<unsigned int> generation{0};

    void add(ForkSafeMutex& mutex) {
        const std::lock_guard guard(lock);
        // Another thread may have enrolled it first.
        if (mutex.enrolled_.load(std::memory_order_relaxed)) return;
        if (mutex.at_fork_ == AtFork::wait) {
            const auto empty = std::find_if(waited.begin(), waited.end(), [](const auto& slot) {
                return slot.load(std::memory_order_relaxed) == nullptr;
            });
            if (empty == waited.end()) std::abort();  // more waited locks than the library has
            empty->store(&mutex, std::memory_order_release);
            ++waited_enrolled;
        } else {
            mutex.next_ = first;
            if (first != nullptr) first->previous_ = &mutex;
            first = &mutex;
        }
        mutex.enrolled_.store(true, std::memory_order_relaxed);
    }

    void remove(ForkSafeMutex& mutex) {
        if (!mutex.enrolled_.load(std::memory_order_relaxed)) return;
        const std::lock_guard guard(lock);
        if (mutex.at_fork_ == AtFork::wait) {
            for (std::atomic<ForkSafeMutex*>& slot : waited) {
                ForkSafeMutex* self = &mutex;
                if (slot.compare_exchange_strong(self, nullptr)) --waited_enrolled;
            }
            return;
        }
        if (mutex.previous_ != nullptr) mutex.previous_->next_ = mutex.next_;
        if (mutex.next_ != nullptr) mutex.next_->previous_ = mutex.previous_;
        if (first == &mutex) first = mutex.next_;
    }

    // Before the fork, in the forking thread: every waited lock, then the
    // list, so that the child finds both whole. A waited lock is enrolled
    // under the list's lock before it is first held, so once the list's lock
    // is taken with no lock enrolled since the waited ones were, none is
    // held that the fork does not hold.
    void prepare() {
        for (;;) {
            Waited taken{};
            const std::size_t count = lock_waited(taken);
            lock.lock();
            if (waited_enrolled == count) {
                held_waited = taken;
                held_count = count;
                return;
            }
            lock.unlock();
            unlock_waited(taken, count);
        }
    }

    void in_parent() {
        const Waited taken = held_waited;
        const std::size_t count = std::exchange(held_count, 0);
        lock.unlock();
        unlock_waited(taken, count);
    }

    // Takes every waited lock enrolled so far into `taken`, and gives their
    // number.
    std::size_t lock_waited(Waited& taken) {
        std::size_t count = 0;
        for (std::atomic<ForkSafeMutex*>& slot : waited) {
            ForkSafeMutex* mutex = slot.load(std::memory_order_acquire);
            if (mutex == nullptr) continue;
            mutex->lock();
            taken[count++] = mutex;
        }
        return count;
    }
    static void unlock_waited(const Waited& taken, std::size_t count) {
        while (count > 0) taken[--count]->unlock();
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
        // Taken by the forking thread in prepare(), so nobody was inside.
        for (std::size_t i = 0; i < held_count; ++i) {
            held_waited[i]->state_.store(0, std::memory_order_relaxed);
            held_waited[i]->news_.forked = true;
        }
        held_count = 0;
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

ForkSafeMutex::~ForkSafeMutex() { registry.remove(*this); }

void ForkSafeMutex::enroll() { registry.add(*this); }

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
