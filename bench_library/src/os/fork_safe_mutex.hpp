// The lock every lock of the library is: one that a fork never leaves held.
//
// A program may fork while another of its threads is inside a library call
// and holds one of its locks. The child has only the thread that forked, so
// a lock held by any other thread would stay held for ever there, and the
// child's next call would hang on it. Every ForkSafeMutex is known to the
// library's fork handlers (pthread_atfork), which make it usable in the
// child, in one of two ways:
//
//   AtFork::reset, the default, and what back ends use: the fork does not
//     wait for the lock. In the child the lock is free, and the first thread
//     that locks it there learns from take_fork_news() that a fork came
//     between, and whether the lock was held when it did: then a thread the
//     child does not have was half-way through changing what the lock
//     guards, and that state must not be trusted.
//   AtFork::wait: the fork waits until the lock is free, so that the child
//     finds what it guards whole. Only for locks held for short, bounded work
//     that must not be cut off half-way, since the fork waits for it: the
//     bench's first build, whose YAML reader runs one-time initialisers of
//     its own.
//
// It is a plain mutex otherwise (std::lock_guard, std::unique_lock and
// std::condition_variable_any take it), and costs what std::mutex does.
//
// For back-end authors. Make every lock of a back end a ForkSafeMutex (its
// family's lock already is one; see FamilySlot in bench.hpp); a std::mutex
// or a condition variable a thread of the parent waited on may be left held
// in a child for ever. In a child process the library calls your back end's
// keep_after_fork() at the child's first call of the family, before
// anything else, and builds a new back end from the bench model when it
// returns false (bench/fork_aware.hpp says what to do there).
#ifndef BENCHRIG_OS_FORK_SAFE_MUTEX_HPP
#define BENCHRIG_OS_FORK_SAFE_MUTEX_HPP

#include <atomic>

namespace benchrig {

enum class AtFork { reset, wait };

class ForkSafeMutex {
  public:
    // constexpr, so that a lock at namespace scope is constant-initialised
    // (constinit): there before any code runs, with no first-use guard. The
    // fork handlers learn of a lock when it is first locked.
    constexpr explicit ForkSafeMutex(AtFork at_fork = AtFork::reset) noexcept : at_fork_(at_fork) {}
    ~ForkSafeMutex();
    ForkSafeMutex(const ForkSafeMutex&) = delete;
    ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

    void lock() {
        if (!enrolled_.load(std::memory_order_relaxed)) [[unlikely]]
            enroll();
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, locked, std::memory_order_acquire))
            [[unlikely]]
            lock_contended(expected);
    }
    bool try_lock() {
        if (!enrolled_.load(std::memory_order_relaxed)) [[unlikely]]
            enroll();
        int expected = 0;
        return state_.compare_exchange_strong(expected, locked, std::memory_order_acquire);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == contended) [[unlikely]]
            state_.notify_one();
    }

    // What forks did to the lock since the last call. Called with the lock
    // held; the news is then cleared.
    struct ForkNews {
        bool forked = false;       // this process is a child forked since
        bool interrupted = false;  // and a thread held the lock at that fork
    };
    ForkNews take_fork_news() {
        const ForkNews news = news_;
        news_ = {};
        return news;
    }
    // Gives taken news back, under the lock, for the next thread to act on
    // when acting on it failed.
    void restore_fork_news(ForkNews news) { news_ = news; }

  private:
    friend struct ForkRegistry;

    static constexpr int locked = 1;     // held, nobody waiting
    static constexpr int contended = 2;  // held, and a thread may be waiting

    void lock_contended(int seen);
    // Puts the lock on the fork handlers' list, once, before it is first held.
    void enroll();

    std::atomic<int> state_{0};
    std::atomic<bool> enrolled_{false};
    AtFork at_fork_;
    // Written only by the fork handler in a child, before the child has a
    // second thread, and read under the lock.
    ForkNews news_{};
    // The library's list of every reset lock (fork_safe_mutex.cpp).
    ForkSafeMutex* previous_ = nullptr;
    ForkSafeMutex* next_ = nullptr;
};

// How many forks lie between the process that loaded the library and this
// one: 0 in that process, 1 in its child, 2 in a grandchild. What the library
// set up for the process that made it (its trace, its replay) compares this
// with the generation it was made in.
unsigned int fork_generation();

}  // namespace benchrig

#endif
