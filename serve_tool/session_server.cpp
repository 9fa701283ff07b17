#include "session_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace benchrig::serve {

using gpib_resources::system_cause;

ListenAddress parse_listen_address(std::string_view argument) {
    ListenAddress address;
    std::string_view port_text = argument;
    if (!argument.empty() && argument.front() == '[') {
        const auto close = argument.find("]:");
        if (close == std::string_view::npos)
            throw std::runtime_error("expected [HOST]:PORT, not " + std::string(argument));
        address.host = std::string(argument.substr(1, close - 1));
        port_text = argument.substr(close + 2);
    } else if (const auto colon = argument.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(argument.substr(0, colon));
        port_text = argument.substr(colon + 1);
    }
    unsigned long port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
        port > 65535 || address.host.empty()) {
        throw std::runtime_error("expected [HOST:]PORT (a port 0 to 65535), not '" +
                                 std::string(argument) + "'");
    }
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

Stop::Stop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw std::runtime_error("cannot make an eventfd: " + system_cause(errno));
}

void Stop::request() const {
    const std::uint64_t one = 1;
    static_cast<void>(::write(fd_.get(), &one, sizeof one));
}

bool Stop::sleep_ms(int milliseconds) const {
    pollfd entry{fd_.get(), POLLIN, 0};
    while (true) {
        const int ready = ::poll(&entry, 1, milliseconds);
        if (ready >= 0 || errno != EINTR) return ready == 0;
    }
}

namespace {

// Waits until `fd` is ready for `events` or stop is raised: false on stop.
bool wait(int fd, short events, const Stop& stop) {
    std::array<pollfd, 2> entries{{{fd, events, 0}, {stop.fd(), POLLIN, 0}}};
    while (true) {
        const int ready = ::poll(entries.data(), entries.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || entries[1].revents != 0) return false;
        return true;
    }
}

}  // namespace

bool Channel::receive(std::string& into) const {
    std::array<char, 16384> buffer;
    while (true) {
        if (!wait(fd, POLLIN, *stop)) return false;
        const ssize_t got = socket ? ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)
                                   : ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A pty's master reads EIO while no one holds the other side open;
        // the pty service holds it, so this is a real end.
        return false;
    }
}

bool Channel::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t sent =
            socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                   : ::write(fd, bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait(fd, POLLOUT, *stop)) return false;
            continue;
        }
        return false;
    }
    return true;
}

TcpServer::TcpServer(const ListenAddress& address, Session session, std::size_t max_sessions)
    : address_(address), session_(std::move(session)), max_sessions_(max_sessions) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0)
        throw std::runtime_error("cannot listen on " + address.host + ": " + gai_strerror(status));
    std::string cause = "no address";
    for (const addrinfo* entry = found; entry != nullptr && !listener_; entry = entry->ai_next) {
        UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0));
        const int on = 1;
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd && ::bind(fd.get(), entry->ai_addr, entry->ai_addrlen) == 0 &&
            ::listen(fd.get(), 16) == 0) {
            listener_ = std::move(fd);
        } else {
            cause = system_cause(errno);
        }
    }
    ::freeaddrinfo(found);
    if (!listener_)
        throw std::runtime_error("cannot listen on " + address.host + ":" + port + ": " + cause);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    acceptor_ = std::thread([this] { accept_clients(); });
}

TcpServer::~TcpServer() {
    stop_.request();
    acceptor_.join();
    // Taken out of the list first: a session's last step locks it.
    std::list<Running> running;
    {
        std::lock_guard lock(mutex_);
        running.splice(running.end(), sessions_);
    }
    for (Running& session : running) ::shutdown(session.fd.get(), SHUT_RDWR);
    for (Running& session : running) session.thread.join();
}

std::string TcpServer::where() const {
    const bool six = address_.host.find(':') != std::string::npos;
    return (six ? "[" + address_.host + "]" : address_.host) + ":" + std::to_string(port_);
}

void TcpServer::reap_finished() {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->done) {
            it->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpServer::accept_clients() {
    while (wait(listener_.get(), POLLIN, stop_)) {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        reap_finished();
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex_);
        if (sessions_.size() >= max_sessions_) continue;  // closed: the client sees EOF
        Running& running = sessions_.emplace_back();
        running.fd = std::move(client);
        running.thread = std::thread([this, &running] {
            session_(Channel{running.fd.get(), true, &stop_});
            // The client sees the end now, not when the thread is reaped.
            ::shutdown(running.fd.get(), SHUT_RDWR);
            std::lock_guard done_lock(mutex_);
            running.done = true;
        });
    }
}

}  // namespace benchrig::serve
