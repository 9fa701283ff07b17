// Which processes replay a trace file. A replaying process holds a read lock
// on one byte of the file, the byte at its own process id (a lock may lie
// past the end of a file), for as long as it runs, so that a process started
// by it (a script a replayed script runs, which inherits BENCHRIG_REPLAY)
// can tell that the trace holds its ancestor's calls, not its own. Open file
// description locks, so that closing another descriptor of the file never
// lets one go.
#ifndef BENCHRIG_TRACE_REPLAYING_PROCESSES_HPP
#define BENCHRIG_TRACE_REPLAYING_PROCESSES_HPP

#include <sys/types.h>

#include <optional>

namespace benchrig {

// Marks the file open at `fd` (for reading) as replayed by this process,
// until the descriptor is closed. Where the file system has no such locks,
// nothing is marked.
void mark_replayed_by_this_process(int fd);

// The nearest ancestor of this process (its parent, or the parent's parent,
// and so on) that marked the file open at `fd`, if one did.
std::optional<pid_t> replaying_ancestor(int fd);

}  // namespace benchrig

#endif
