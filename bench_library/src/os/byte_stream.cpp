#include "os/byte_stream.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace benchrig {

namespace {

// Waits for `events` on `fd` until the deadline: true when they came (or an
// error or hang-up, which the next read or write reports).
bool wait_for(int fd, short events, Deadline deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, deadline.remaining_ms());
        if (ready > 0) return true;
        if (ready == 0) {
            if (deadline.passed()) return false;
            continue;  // rounded down by the kernel: some time is left
        }
        if (errno != EINTR) return true;  // let the I/O call report it
    }
}

// The errors that mean the other end has gone rather than that something
// failed here: the peer reset or closed the connection, a pty's or USB
// adapter's device hung up.
bool peer_gone(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EIO ||
           error == ENXIO || error == ENODEV;
}

StreamResult from_errno(int error) {
    return {peer_gone(error) ? StreamStatus::closed : StreamStatus::failed, system_cause(error)};
}

}  // namespace

StreamResult ByteStream::send_all(std::string_view bytes, Deadline deadline) {
    if (!is_open()) return {StreamStatus::closed, "not connected"};
    while (!bytes.empty()) {
        const ssize_t sent =
            socket_ ? ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                    : ::write(fd_.get(), bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd_.get(), POLLOUT, deadline)) return {StreamStatus::timed_out, {}};
            continue;
        }
        return from_errno(sent < 0 ? errno : EIO);
    }
    return {};
}

StreamResult ByteStream::read_once(std::string& into, bool& would_block) {
    std::array<char, 16384> buffer;
    while (true) {
        const ssize_t got = socket_ ? ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT)
                                    : ::read(fd_.get(), buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            would_block = false;
            return {};
        }
        if (got == 0) {
            // A serial device in raw mode with VMIN 0 reads 0 when it has
            // nothing; a socket only when the peer has closed.
            if (!socket_) {
                would_block = true;
                return {};
            }
            return {StreamStatus::closed, "the peer closed the connection"};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            would_block = true;
            return {};
        }
        return from_errno(errno);
    }
}

bool ByteStream::wait_in_receive(int milliseconds) {
    if (milliseconds == receive_timeout_ms_) return true;
    const timeval wait{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return false;
    receive_timeout_ms_ = milliseconds;
    return true;
}

StreamResult ByteStream::receive_some(std::string& into, Deadline deadline) {
    if (!is_open()) return {StreamStatus::closed, "not connected"};
    // Fast path for a socket: one receive that waits in the kernel (its
    // SO_RCVTIMEO the time left, set again only when that changes, which a
    // script's steady timeout seldom does), the same as poll and a receive
    // but one system call fewer in every reply. A receive that gives up
    // early, or is interrupted, leaves the rest to the loop below.
    const int left = deadline.remaining_ms();
    if (socket_ && left > 0 && wait_in_receive(left)) {
        std::array<char, 16384> buffer;
        const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            return {};
        }
        if (got == 0) return {StreamStatus::closed, "the peer closed the connection"};
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return from_errno(errno);
    }
    while (true) {
        // Waits first: a reply is seldom there yet when it is first looked
        // for, so a read before the wait would mostly be one system call
        // more in every query.
        if (!wait_for(fd_.get(), POLLIN, deadline)) return {StreamStatus::timed_out, {}};
        bool would_block = false;
        StreamResult result = read_once(into, would_block);
        if (result.status != StreamStatus::ok || !would_block) return result;
        // Ready but nothing to read (a terminal that polls readable while
        // its reads give 0): the deadline still ends the wait.
        if (deadline.passed()) return {StreamStatus::timed_out, {}};
        if (!socket_) {
            // A terminal that hung up (its adapter unplugged, its pty's
            // other side closed) polls readable, with POLLHUP, for ever
            // while its reads give 0; say so rather than spin to the
            // deadline.
            pollfd entry{fd_.get(), POLLIN, 0};
            if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0)
                return {StreamStatus::closed, "the device hung up"};
        }
    }
}

StreamResult ByteStream::take_waiting(std::string& into, std::size_t max_bytes) {
    if (!is_open()) return {StreamStatus::closed, "not connected"};
    const std::size_t limit = into.size() + max_bytes;
    while (into.size() < limit) {
        bool would_block = false;
        StreamResult result = read_once(into, would_block);
        if (result.status != StreamStatus::ok || would_block) return result;
    }
    return {};
}

Opened connect_tcp(const std::vector<SocketAddress>& addresses, std::uint16_t port,
                   Deadline deadline) {
    Opened opened;
    opened.cause = "no address to connect to";
    for (const SocketAddress& address : addresses) {
        SocketAddress target = address;
        if (target.storage.ss_family == AF_INET) {
            reinterpret_cast<sockaddr_in&>(target.storage).sin_port = htons(port);
        } else if (target.storage.ss_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6&>(target.storage).sin6_port = htons(port);
        } else {
            continue;
        }
        UniqueFd fd(
            ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            opened.cause = system_cause(errno);
            continue;
        }
        int status =
            ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length);
        if (status != 0 && errno != EINPROGRESS && errno != EINTR) {
            opened.cause = system_cause(errno);
            continue;
        }
        if (status != 0) {
            if (!wait_for(fd.get(), POLLOUT, deadline)) {
                opened.cause = "no answer in time";
                return opened;  // no time is left for another address
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error != 0) {
                opened.cause = system_cause(error);
                continue;
            }
        }
        // Blocking from here on: every step but receive_some's fast path
        // asks not to wait (MSG_DONTWAIT) and waits in poll.
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        opened.stream = ByteStream(std::move(fd), true);
        opened.cause.clear();
        return opened;
    }
    return opened;
}

}  // namespace benchrig
