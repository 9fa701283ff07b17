// A connection to an instrument or a controller as a stream of bytes: a TCP
// socket or a serial device, every step bounded by a deadline. Sockets send
// with MSG_NOSIGNAL, so a peer that has gone never raises SIGPIPE (which Perl
// leaves at its default, killing the process); a serial device has no
// SIGPIPE to raise.
#ifndef BENCHRIG_OS_BYTE_STREAM_HPP
#define BENCHRIG_OS_BYTE_STREAM_HPP

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/deadline.hpp"
#include "os/system_cause.hpp"
#include "os/unique_fd.hpp"

namespace benchrig {

enum class StreamStatus {
    ok,
    timed_out,  // the deadline passed first
    closed,     // the peer closed the connection, or the device hung up
    failed,     // any other error, said in `cause`
};

struct StreamResult {
    StreamStatus status = StreamStatus::ok;
    std::string cause{};  // for closed and failed: what the system said
};

class ByteStream {
  public:
    ByteStream() = default;  // not open
    ByteStream(UniqueFd fd, bool socket) : fd_(std::move(fd)), socket_(socket) {}

    bool is_open() const { return static_cast<bool>(fd_); }
    void close() {
        fd_.reset();
        receive_timeout_ms_ = 0;
    }
    int fd() const { return fd_.get(); }

    // Sends every byte, or says why not by the deadline.
    StreamResult send_all(std::string_view bytes, Deadline deadline);
    // Appends what arrives to `into`: waits until at least one byte is there.
    StreamResult receive_some(std::string& into, Deadline deadline);
    // Appends what has arrived already, without waiting, and stops once
    // `max_bytes` have come (a peer that never stops sending can neither
    // hold the call nor fill the memory); `ok` with nothing added when
    // nothing has.
    StreamResult take_waiting(std::string& into, std::size_t max_bytes);

  private:
    StreamResult read_once(std::string& into, bool& would_block);
    // Sets how long a blocking receive of the socket waits.
    bool wait_in_receive(int milliseconds);

    UniqueFd fd_;
    bool socket_ = true;
    int receive_timeout_ms_ = 0;  // the socket's SO_RCVTIMEO; 0: none set
};

// One address a host name resolved to.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The outcome of opening a stream: the stream, or why not.
struct Opened {
    ByteStream stream{};
    std::string cause{};  // empty when the stream is open
    int error = 0;        // the errno of a failure, when the system gave one
};

// Connects to `port` at the first of `addresses` that accepts by the
// deadline, with TCP_NODELAY set (each message goes out at once).
Opened connect_tcp(const std::vector<SocketAddress>& addresses, std::uint16_t port,
                   Deadline deadline);

// A serial device is opened by os/serial_line.hpp.

}  // namespace benchrig

#endif
