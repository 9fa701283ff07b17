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
#include <cstring>
#include <memory>
#include <stdexcept>

#include "os/system_cause.hpp"

namespace benchrig::serve {

ListenAddress parse_listen_address(std::string_view argument, bool socket_path) {
    const ParsedEndpoint parsed = parse_endpoint(
        argument, {.default_host = "127.0.0.1", .port_zero = true, .unix_path = socket_path});
    if (parsed.fault == EndpointFault::unclosed_bracket)
        throw std::runtime_error("expected [HOST]:PORT, not " + std::string(argument));
    if (!parsed.endpoint) {
        throw std::runtime_error("expected [HOST:]PORT (a port 0 to 65535), not '" +
                                 std::string(argument) + "'");
    }
    return *parsed.endpoint;
}

Stop::Stop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw std::runtime_error("cannot make an eventfd: " + system_cause(errno));
}

void Stop::request() const {
    requested_.store(true);
    const std::uint64_t one = 1;
    static_cast<void>(::write(fd_.get(), &one, sizeof one));
}

bool Stop::sleep_ms(int milliseconds) const {
    if (milliseconds <= 0) return !requested_.load();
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

// "127.0.0.1:51234", or "[::1]:51234".
std::string peer_text(const sockaddr_storage& peer) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const bool six = peer.ss_family == AF_INET6;
    const void* raw =
        six ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    if (::inet_ntop(peer.ss_family, raw, text.data(), text.size()) == nullptr) return "a client";
    const unsigned port = ntohs(six ? reinterpret_cast<const sockaddr_in6&>(peer).sin6_port
                                    : reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    return (six ? "[" + std::string(text.data()) + "]" : std::string(text.data())) + ":" +
           std::to_string(port);
}

}  // namespace

bool Silence::begin() {
    Clock::rep expected = busy;
    return since_.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
}

bool Silence::end() {
    Clock::rep now = since_.load();
    while (now != gone) {
        if (since_.compare_exchange_weak(now, busy)) return true;
    }
    return false;
}

std::optional<Silence::Clock::time_point> Silence::since() const {
    const Clock::rep now = since_.load();
    if (now < 0) return std::nullopt;
    return Clock::time_point(Clock::duration(now));
}

bool Silence::make_room(Clock::time_point since) {
    Clock::rep expected = since.time_since_epoch().count();
    return since_.compare_exchange_strong(expected, gone);
}

bool Channel::receive(std::string& into) const {
    if (silence != nullptr && !silence->begin()) return false;
    std::array<char, 16384> buffer;
    while (true) {
        if (!wait(fd, POLLIN, *stop)) return false;
        const ssize_t got = socket ? ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)
                                   : ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            // Closed to make room meanwhile: what came is not served.
            if (silence != nullptr && !silence->end()) return false;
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

UniqueFd listen_tcp(const ListenAddress& address, std::uint16_t& port,
                    const std::function<void(const sockaddr&)>& check) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string wanted = std::to_string(address.port);
    const int status = ::getaddrinfo(address.host.c_str(), wanted.c_str(), &hints, &found);
    if (status != 0)
        throw std::runtime_error("cannot listen on " + address.host + ": " + gai_strerror(status));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    UniqueFd listener;
    std::string cause = "no address";
    for (const addrinfo* entry = found; entry != nullptr && !listener; entry = entry->ai_next) {
        if (check) check(*entry->ai_addr);
        UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0));
        const int on = 1;
        if (fd) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The system's backlog: clients that connect at once all get their
        // answer, none waits for a SYN sent again.
        if (fd && ::bind(fd.get(), entry->ai_addr, entry->ai_addrlen) == 0 &&
            ::listen(fd.get(), SOMAXCONN) == 0) {
            listener = std::move(fd);
        } else {
            cause = system_cause(errno);
        }
    }
    if (!listener)
        throw std::runtime_error("cannot listen on " + endpoint_text(address.host, address.port) +
                                 ": " + cause);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    return listener;
}

TcpServer::TcpServer(const ListenAddress& address, std::string name, Protocol protocol,
                     std::size_t places, Session session)
    : address_(address),
      name_(std::move(name)),
      protocol_(protocol),
      places_(places),
      listener_(listen_tcp(address, port_)),
      session_(std::move(session)) {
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

std::string TcpServer::where() const { return endpoint_text(address_.host, port_); }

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

void TcpServer::say(const std::string& text) const {
    const std::string line = "benchrig-serve: " + name_ + " on " + where() + ": " + text + "\n";
    // One write, so that lines of several threads never mix.
    static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
}

bool TcpServer::make_room(const std::string& peer) {
    Running* longest = nullptr;
    Silence::Clock::time_point longest_since{};
    for (Running& running : sessions_) {
        const auto since = running.silence.since();
        if (since && (longest == nullptr || *since < longest_since)) {
            longest = &running;
            longest_since = *since;
        }
    }
    const auto silent = Silence::Clock::now() - longest_since;
    if (longest == nullptr || silent < room_after_silence ||
        !longest->silence.make_room(longest_since))
        return false;
    // Its session sees the end and finishes; the place is the new client's now.
    ::shutdown(longest->fd.get(), SHUT_RDWR);
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(silent).count() / 100;
    say("all " + std::to_string(places_) + " places taken: closed " + longest->peer +
        ", silent for " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
        " s, to serve " + peer);
    return true;
}

void TcpServer::refuse(UniqueFd client, const std::string& peer) const {
    const std::string why = std::to_string(places_) +
                            " clients are being served here, none of them silent for " +
                            std::to_string(room_after_silence.count()) + " s";
    if (protocol_ == Protocol::text) {
        const std::string line = "benchrig-serve: " + why + "; try again later\r\n";
        static_cast<void>(
            ::send(client.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
    }
    // The line goes out before the end; what the client sent already is
    // read first, since closing on unread bytes resets the connection, which
    // may lose the line.
    ::shutdown(client.get(), SHUT_WR);
    std::array<char, 4096> unread;
    while (::recv(client.get(), unread.data(), unread.size(), MSG_DONTWAIT) > 0) {
    }
    say("refused " + peer + ": " + why);
}

void TcpServer::accept_clients() {
    while (wait(listener_.get(), POLLIN, stop_)) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        UniqueFd client(
            ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
        if (!client) continue;
        reap_finished();
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string peer = peer_text(from);
        std::lock_guard lock(mutex_);
        std::size_t serving = 0;
        for (const Running& running : sessions_)
            serving += running.done || running.silence.made_room() ? 0 : 1;
        if (serving >= places_ && !make_room(peer)) {
            refuse(std::move(client), peer);
            continue;
        }
        Running& running = sessions_.emplace_back();
        running.fd = std::move(client);
        running.peer = peer;
        running.thread = std::thread([this, &running] {
            session_(Channel{running.fd.get(), true, &stop_, &running.silence});
            // The client sees the end now, not when the thread is reaped.
            ::shutdown(running.fd.get(), SHUT_RDWR);
            std::lock_guard done_lock(mutex_);
            running.done = true;
        });
    }
}

}  // namespace benchrig::serve
