// A serial line (an RS-232 port, a USB serial adapter, a pty standing in
// for one) opened raw with the settings its instrument or controller wants:
// termios with no echo, no line editing and no translation, the speed,
// character size, parity, stop bits and flow control asked for.
#ifndef BENCHRIG_OS_SERIAL_LINE_HPP
#define BENCHRIG_OS_SERIAL_LINE_HPP

#include <array>
#include <string>

#include "os/byte_stream.hpp"

namespace benchrig {

enum class Parity { none, odd, even, mark, space };
enum class FlowControl { none, xon_xoff, rts_cts };

// VISA's defaults: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control.
struct SerialLine {
    unsigned int baud_rate = 9600;
    int data_bits = 8;  // 5 to 8
    Parity parity = Parity::none;
    int stop_bits = 1;  // 1 or 2
    FlowControl flow_control = FlowControl::none;

    bool operator==(const SerialLine&) const = default;
};

// The speeds a Linux serial line is set to by name (termios's B50 to
// B4000000), in bits per second, ascending.
inline constexpr std::array<unsigned int, 30> serial_speeds{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// Whether `baud` is one of serial_speeds.
constexpr bool is_serial_speed(unsigned int baud) {
    for (const unsigned int speed : serial_speeds) {
        if (speed == baud) return true;
    }
    return false;
}

enum class LineOpen {
    shared,     // others may open the line too
    exclusive,  // TIOCEXCL: no one else (but root) opens it while it is held
};

// Opens the serial device at `path` (O_NOCTTY, O_CLOEXEC, non-blocking, so
// that no open or read waits for a carrier), refusing anything that is not
// a terminal, sets it raw with `line` (VMIN and VTIME 0: a read takes what
// has come), and drops what either queue held. The cause of a failure
// names the path; `error` is the system's errno then, 0 for a file that is
// no terminal.
Opened open_serial(const std::string& path, const SerialLine& line, LineOpen how);

// Lets others open the line again (TIOCNXCL) and closes it: the closing of
// a line opened with LineOpen::exclusive, since the exclusive hold belongs
// to the terminal, not to the descriptor, and outlasts this one while
// another is open (a pty's served side holds one).
void close_serial(ByteStream& stream);

// Drops what the line has received and not yet been read (TCIFLUSH), or
// what it has been given to send and not yet sent (TCOFLUSH).
void drop_input(const ByteStream& stream);
void drop_output(const ByteStream& stream);

// How many bytes the line still has to send (TIOCOUTQ); 0 when it cannot tell.
int bytes_to_send(const ByteStream& stream);

}  // namespace benchrig

#endif
