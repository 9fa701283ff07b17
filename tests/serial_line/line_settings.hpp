// The line settings a client made on a serial device, read back with
// tcgetattr: for tests that check what a client (the library's serial
// transport, pyserial) asked of a line served on a pty (benchrig-serve
// --asrl), from the served side's descriptor or from the device's path.
//
// A pty keeps the speed, the stop bits, the parity's kind (odd, mark or
// space) and the flow control a client sets, but not parity enable or a
// character size below 8 bits: the kernel's pty driver clears PARENB and
// sets CS8 on every change (pty_set_termios in drivers/tty/pty.c). So on a
// pty even parity reads as none, and odd parity as `parity_odd` alone.
#ifndef BENCHRIG_TESTS_SERIAL_LINE_LINE_SETTINGS_HPP
#define BENCHRIG_TESTS_SERIAL_LINE_LINE_SETTINGS_HPP

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace benchrig_test {

struct LineSettings {
    unsigned int baud = 0;   // bits per second, both ways; 0 when they differ
    int stop_bits = 1;       // 1 or 2
    bool parity_on = false;  // never true on a pty
    bool parity_odd = false;
    bool mark_or_space = false;  // CMSPAR: the parity bit is fixed
    int data_bits = 8;           // always 8 on a pty
    bool hardware_flow = false;  // RTS/CTS
    bool software_flow = false;  // XON/XOFF either way
    // No echo, no canonical input and no output processing: bytes pass as
    // they are.
    bool raw = false;

    bool operator==(const LineSettings&) const = default;
};

// What a pty keeps of a raw line a client set: the speed, the stop bits,
// odd (PARODD) and mark or space (CMSPAR) parity and the flow control, with
// no parity enable and 8 data bits whatever the client asked.
inline LineSettings pty_line(unsigned int baud, int stop_bits, bool odd, bool mark_or_space,
                             bool hardware_flow, bool software_flow) {
    LineSettings s;
    s.baud = baud;
    s.stop_bits = stop_bits;
    s.parity_odd = odd;
    s.mark_or_space = mark_or_space;
    s.hardware_flow = hardware_flow;
    s.software_flow = software_flow;
    s.raw = true;
    return s;
}

// "19200 baud, 2 stop bits, odd, mark or space, 8 bits, RTS/CTS, XON/XOFF,
// raw", the settings that are on, for test messages.
inline std::string described(const LineSettings& s) {
    std::string text = std::to_string(s.baud) + " baud, " + std::to_string(s.stop_bits) +
                       " stop bits, " + std::to_string(s.data_bits) + " bits";
    const std::pair<bool, const char*> flags[] = {
        {s.parity_on, "parity on"},         {s.parity_odd, "odd"},
        {s.mark_or_space, "mark or space"}, {s.hardware_flow, "RTS/CTS"},
        {s.software_flow, "XON/XOFF"},      {s.raw, "raw"}};
    for (const auto& [on, name] : flags) {
        if (on) text += std::string(", ") + name;
    }
    return text;
}

inline unsigned int baud_of(speed_t speed) {
    static constexpr std::array<std::pair<speed_t, unsigned int>, 19> speeds{{
        {B0, 0},
        {B300, 300},
        {B600, 600},
        {B1200, 1200},
        {B2400, 2400},
        {B4800, 4800},
        {B9600, 9600},
        {B19200, 19200},
        {B38400, 38400},
        {B57600, 57600},
        {B115200, 115200},
        {B230400, 230400},
        {B460800, 460800},
        {B500000, 500000},
        {B576000, 576000},
        {B921600, 921600},
        {B1000000, 1000000},
        {B2000000, 2000000},
        {B4000000, 4000000},
    }};
    for (const auto& [code, baud] : speeds) {
        if (code == speed) return baud;
    }
    return 0;
}

// The settings of the terminal `fd` is open on; nothing when it is none.
inline std::optional<LineSettings> line_settings(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return std::nullopt;
    LineSettings s;
    const unsigned int in = baud_of(::cfgetispeed(&t));
    const unsigned int out = baud_of(::cfgetospeed(&t));
    s.baud = in == out ? out : 0;
    s.stop_bits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    s.parity_on = (t.c_cflag & PARENB) != 0;
    s.parity_odd = (t.c_cflag & PARODD) != 0;
    s.mark_or_space = (t.c_cflag & CMSPAR) != 0;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.data_bits = 5;
            break;
        case CS6:
            s.data_bits = 6;
            break;
        case CS7:
            s.data_bits = 7;
            break;
        default:
            s.data_bits = 8;
            break;
    }
    s.hardware_flow = (t.c_cflag & CRTSCTS) != 0;
    s.software_flow = (t.c_iflag & (IXON | IXOFF)) != 0;
    s.raw = (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
            (t.c_iflag & (ICRNL | INLCR | IGNCR)) == 0;
    return s;
}

// The same through the device's path (a pty's, or a link to it), opened
// without becoming the caller's controlling terminal and without waiting
// for a carrier; the termios is the device's, so this reads what the
// served side reads.
inline std::optional<LineSettings> line_settings(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto settings = line_settings(fd);
    ::close(fd);
    return settings;
}

}  // namespace benchrig_test

#endif
