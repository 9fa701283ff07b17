#include "os/serial_line.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace benchrig {

namespace {

// termios's name of each speed of serial_speeds, in its order.
constexpr std::array<speed_t, serial_speeds.size()> speed_codes{
    B50,      B75,      B110,     B134,     B150,     B200,    B300,     B600,
    B1200,    B1800,    B2400,    B4800,    B9600,    B19200,  B38400,   B57600,
    B115200,  B230400,  B460800,  B500000,  B576000,  B921600, B1000000, B1152000,
    B1500000, B2000000, B2500000, B3000000, B3500000, B4000000};

speed_t speed_code(unsigned int baud) {
    for (std::size_t i = 0; i < serial_speeds.size(); ++i) {
        if (serial_speeds[i] == baud) return speed_codes[i];
    }
    return B9600;  // checked before: the bench file's rules take only the speeds above
}

tcflag_t character_size(int data_bits) {
    switch (data_bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// `settings` raw, with `line`'s character, parity, stop bits and flow.
void set_line(termios& settings, const SerialLine& line) {
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= character_size(line.data_bits);
    switch (line.parity) {
        case Parity::none:
            break;
        case Parity::odd:
            settings.c_cflag |= PARENB | PARODD;
            break;
        case Parity::even:
            settings.c_cflag |= PARENB;
            break;
        case Parity::mark:
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::space:
            settings.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (line.stop_bits == 2) settings.c_cflag |= CSTOPB;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (line.flow_control == FlowControl::xon_xoff) {
        settings.c_iflag |= IXON | IXOFF;
        settings.c_cc[VSTART] = 0x11;  // XON, DC1
        settings.c_cc[VSTOP] = 0x13;   // XOFF, DC3
    }
    if (line.flow_control == FlowControl::rts_cts) settings.c_cflag |= CRTSCTS;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = speed_code(line.baud_rate);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
}

}  // namespace

Opened open_serial(const std::string& path, const SerialLine& line, LineOpen how) {
    Opened opened;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        opened.error = errno;
        opened.cause = "cannot open " + path + ": " + system_cause(opened.error);
        return opened;
    }
    termios settings{};
    if (!::isatty(fd.get()) || ::tcgetattr(fd.get(), &settings) != 0) {
        opened.cause = path + " is no serial device";
        return opened;
    }
    if (how == LineOpen::exclusive && ::ioctl(fd.get(), TIOCEXCL) != 0) {
        opened.error = errno;
        opened.cause = "cannot hold " + path + " alone: " + system_cause(opened.error);
        return opened;
    }
    set_line(settings, line);
    if (::tcsetattr(fd.get(), TCSANOW, &settings) != 0) {
        opened.error = errno;
        opened.cause = "cannot set " + path + " raw: " + system_cause(opened.error);
        if (how == LineOpen::exclusive) ::ioctl(fd.get(), TIOCNXCL);
        return opened;
    }
    ::tcflush(fd.get(), TCIOFLUSH);
    opened.stream = ByteStream(std::move(fd), false);
    return opened;
}

void close_serial(ByteStream& stream) {
    if (stream.is_open()) ::ioctl(stream.fd(), TIOCNXCL);
    stream.close();
}

void drop_input(const ByteStream& stream) {
    if (stream.is_open()) ::tcflush(stream.fd(), TCIFLUSH);
}

void drop_output(const ByteStream& stream) {
    if (stream.is_open()) ::tcflush(stream.fd(), TCOFLUSH);
}

int bytes_to_send(const ByteStream& stream) {
    int count = 0;
    if (!stream.is_open() || ::ioctl(stream.fd(), TIOCOUTQ, &count) != 0) return 0;
    return count;
}

}  // namespace benchrig
