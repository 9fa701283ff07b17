// benchrig-bench --check BENCH --against SESSION: a recorded session
// replayed against the simulated instruments of a bench file, each reply
// compared with the one recorded.
#ifndef BENCHRIG_BENCH_TOOL_SESSION_CHECK_HPP
#define BENCHRIG_BENCH_TOOL_SESSION_CHECK_HPP

#include <optional>
#include <ostream>
#include <string>

#include "model/bench_model.hpp"
#include "recorded_session.hpp"

namespace benchrig {

// Replays `session` in order against the simulation of `bench`'s
// instruments: device clears, writes, reads and queries, a step that names
// no address going to `address`, or to the bench's one instrument. Prints
// each query whose reply differs and a summary on `out`; returns 0 when
// every reply is as recorded, 1 otherwise, 2 when the session cannot be
// replayed on this bench at all (said on `out` too).
int check_session(const BenchModel& bench, const RecordedSession& session,
                  const std::string& session_name, std::optional<int> address, std::ostream& out);

}  // namespace benchrig

#endif
