// A Prologix-style GPIB controller in front of the served bus: the session
// of one host (a TCP client, or whoever has the pty open), speaking the
// controller's "++" protocol. It keeps the controller's settings (address,
// ++auto, ++eos, ++eoi, ++eot_enable/++eot_char, ++read_tmo_ms, ++mode) for
// the session, answers ++ver and the settings' queries, reads with ++read
// (to EOI, a character, or the timeout: one reply each), and sends data
// lines, unescaped, as one transfer each with the ++eos ending. ++clr is a
// selected device clear and ++spoll a serial poll (the status byte in
// decimal), each as the session's client sees the instrument
// (served_gpib.hpp); ++trg, ++ifc, ++loc, ++llo and ++savecfg are taken
// and do nothing; an instrument at a secondary address is never there,
// since the served ones have none.
#ifndef BENCHRIG_SERVE_PROLOGIX_GATEWAY_HPP
#define BENCHRIG_SERVE_PROLOGIX_GATEWAY_HPP

#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

void serve_prologix(Served& served, const Channel& channel);

}  // namespace benchrig::serve

#endif
