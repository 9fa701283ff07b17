// What a read does about a reply that is not ready yet: take it now, wait
// for it within the bus timeout, or time out.
#ifndef BENCHRIG_BACKENDS_SIMULATION_REPLY_WAIT_HPP
#define BENCHRIG_BACKENDS_SIMULATION_REPLY_WAIT_HPP

#include "backends/simulation/bus_clock.hpp"

namespace benchrig::sim {

struct ReplyWait {
    enum class Outcome { ready, wait, time_out };
    Outcome outcome = Outcome::ready;
    // wait: whole milliseconds until the reply is ready, rounded up so that
    // the reply is there once they are over; 0 otherwise.
    int wait_ms = 0;
};

// A reply ready at `ready_at`, read at `now` with a timeout of `timeout_ms`:
// a wait of exactly the timeout is still within it.
ReplyWait reply_wait(BusClock::time_point ready_at, BusClock::time_point now, int timeout_ms);

}  // namespace benchrig::sim

#endif
