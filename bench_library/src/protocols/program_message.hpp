// IEEE 488.2 program messages as a controller's client writes them: what a
// server of a real bus must know of a message it passes on without an
// instrument's parser, namely whether it asks for a reply.
#ifndef BENCHRIG_PROTOCOLS_PROGRAM_MESSAGE_HPP
#define BENCHRIG_PROTOCOLS_PROGRAM_MESSAGE_HPP

#include <string_view>

namespace benchrig::ieee488 {

// Whether `message` holds a query: a program message unit whose header ends
// in '?' ("*IDN?", "MEAS:VOLT:DC?", "VOLT? MAX"), the units split at ';'
// and new lines outside their data. Strings ('...' and "...", quotes
// doubled inside) and arbitrary blocks (#<digits><length><bytes>, and #0
// to the message's end) are data, whatever they hold.
bool holds_query(std::string_view message);

}  // namespace benchrig::ieee488

#endif
