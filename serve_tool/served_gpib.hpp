// How the GPIB services reach the served instruments: only through the GPIB
// family's lock, held for one bus step, never across a wait (a slow
// instrument's reply, a timeout), so that clients of every service go on
// meanwhile.
#ifndef BENCHRIG_SERVE_SERVED_GPIB_HPP
#define BENCHRIG_SERVE_SERVED_GPIB_HPP

#include <optional>
#include <string>
#include <string_view>

#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

// The instrument of the served bench at `address`, or null.
const Placement* served_instrument(const Served& served, int address);

// A controller's write: `message` as one transfer to the instrument.
void listen(Served& served, int address, std::string_view message);

// A controller's read within `timeout_ms`: the bytes the instrument sends,
// its output terminator included, or nothing when none came in time (after
// waiting that time out) or stop was raised. With nothing queued the
// instrument reports -420, as on a GPIB bus.
std::optional<std::string> talk(Served& served, int address, int timeout_ms, const Stop& stop);

// What an instrument on its own network port does: takes `message` and
// sends its reply when it is ready, unasked; nothing when the message
// queued none or stop was raised.
std::optional<std::string> answer(Served& served, int address, std::string_view message,
                                  const Stop& stop);

}  // namespace benchrig::serve

#endif
