// What a back end does in a child process that a fork gave a copy of it.
#ifndef BENCHRIG_BENCH_FORK_AWARE_HPP
#define BENCHRIG_BENCH_FORK_AWARE_HPP

namespace benchrig {

// The base of every family's interface (GpibBus, JtagChain, ParallelPort).
//
// After a fork the child holds a copy of the parent's back end: the same
// descriptors (sockets, device files, pipes to an engine), the process ids
// of the engines the parent started, but none of the parent's threads. Two
// processes must never talk over one connection, and the child must not end
// what the parent still uses. So at the child's first call of the family,
// before anything else runs on the back end, the library calls
// keep_after_fork(), which must:
//
//   - close every descriptor the back end holds with ::close() and nothing
//     else: send nothing on it, no shutdown(), no goodbye to an engine or
//     an instrument. The parent's connection stays up: closing the child's
//     copy of a descriptor does not end it;
//   - forget every engine process: never signal it or wait for it, it is
//     the parent's;
//   - forget every thread: it was not copied; do not join or detach it;
//   - touch nothing else: when `interrupted`, a thread of the parent was
//     inside an operation of this family when it forked, so whatever that
//     operation was changing may be half changed;
//
// and return false. The library then leaves the object alone for good (its
// destructor never runs, since it would close the parent's connections
// politely or stop its engine) and builds a new back end with the row's
// build() from the bench model, which connects, or starts an engine of its
// own, at its first call, as in a new process. keep_after_fork() is called
// again only when that build failed (out of memory), before the next try.
//
// Return true only from a back end that owns no descriptor, process or
// thread, when it is not `interrupted`: it goes on serving the child as it
// stood at the fork. The default does that, for the simulation, whose
// instruments, chain and ports are plain memory.
class ForkAware {
  public:
    virtual bool keep_after_fork(bool interrupted) noexcept { return !interrupted; }

  protected:
    ForkAware() = default;
    ForkAware(const ForkAware&) = default;
    ForkAware& operator=(const ForkAware&) = default;
    ~ForkAware() = default;
};

}  // namespace benchrig

#endif
