// A TCP peer on 127.0.0.1 for the tests of the real GPIB back end: it takes
// one connection at a time and runs the test's `serve` on it, on a thread of
// its own, so a test can script what an instrument or a controller does
// (answer, stall, close in the middle of a reply). Every wait is bounded.
#ifndef BENCHRIG_TESTS_FAKE_PEER_HPP
#define BENCHRIG_TESTS_FAKE_PEER_HPP

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace benchrig_test {

class FakePeer {
  public:
    using Serve = std::function<void(int fd)>;

    // `backlog` as listen(2) takes it; `accepting` false leaves the
    // connections in the backlog, never accepted.
    explicit FakePeer(Serve serve, int backlog = 4, bool accepting = true)
        : serve_(std::move(serve)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, backlog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (accepting) thread_ = std::thread([this] { run(); });
    }
    ~FakePeer() {
        const std::uint64_t one = 1;
        static_cast<void>(::write(stop_, &one, sizeof one));
        const int current = current_.load();
        if (current >= 0) ::shutdown(current, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        ::close(stop_);
    }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }

  private:
    void run() {
        while (true) {
            pollfd entries[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(entries, 2, 10000) <= 0 || entries[1].revents) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            current_ = fd;
            serve_(fd);
            current_ = -1;
            ::close(fd);
        }
    }

    Serve serve_;
    int listener_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> current_{-1};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Reads until `end` has come (or the peer closed, or 2 s passed): what came.
inline std::string read_until(int fd, std::string_view end, int wait_ms = 2000) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (text.find(end) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// What arrives next (at most `wait_ms` from now); empty when the peer closed
// or nothing came.
inline std::string read_some(int fd, int wait_ms = 3000) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, wait_ms) <= 0) return {};
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

inline void send_text(int fd, std::string_view text) {
    static_cast<void>(::send(fd, text.data(), text.size(), MSG_NOSIGNAL));
}

// An instrument that answers every line it is sent with `reply`, until its
// client has been silent for 3 s.
inline FakePeer::Serve answering_every_line(std::string reply) {
    return [reply = std::move(reply)](int fd) {
        while (!read_until(fd, "\n", 3000).empty()) send_text(fd, reply);
    };
}

// A port on 127.0.0.1 where nothing listens: bound and closed again.
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace benchrig_test

#endif
