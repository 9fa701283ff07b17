// --asrl=DIR: each GPIB instrument of the served bench as a serial
// instrument on a pty of its own, named by the symbolic link DIR/<name>:
// what a client writes is taken up to the instrument's input terminator as
// one message, and each reply is sent, ending in its output terminator, as
// soon as it is ready, as an RS-232 instrument sends it. The pty is raw, and
// the client's line settings (speed, stop bits, parity kind, flow control)
// stay on it for a test to read; a pty cannot hold parity enable or a
// character size other than 8 bits (the kernel's pty driver clears them).
#ifndef BENCHRIG_SERVE_ASRL_SERVICE_HPP
#define BENCHRIG_SERVE_ASRL_SERVICE_HPP

#include <memory>
#include <string>
#include <string_view>

#include "service.hpp"

namespace benchrig::serve {

class AsrlService : public Service {
  public:
    // The served side of the line of the instrument named `name`, whose
    // termios holds what its client set; -1 for no such instrument.
    virtual int served_side(std::string_view name) const = 0;
};

// Serves every instrument of `served` under `directory`, an existing
// directory; `ready` gets one line per instrument, ending in the VISA
// resource ASRL<directory>/<name>::INSTR. Throws std::runtime_error when
// the bench has no instrument, an instrument's name cannot name a file, or
// a pty or link cannot be made.
std::unique_ptr<AsrlService> start_asrl_lines(Served& served, std::string_view directory,
                                              std::string& ready);

}  // namespace benchrig::serve

#endif
