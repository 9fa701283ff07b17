// What the GPIB services share: where one listens ("[HOST:]PORT", loopback
// unless told), a stop signal every wait of theirs also waits on, and a TCP
// server that runs each client's session on a thread of its own until it is
// destroyed.
#ifndef BENCHRIG_SERVE_SESSION_SERVER_HPP
#define BENCHRIG_SERVE_SESSION_SERVER_HPP

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "backends/gpib_resources/byte_stream.hpp"

namespace benchrig::serve {

struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks one
};

// "5025", "127.0.0.1:5025", "[::1]:0", "0.0.0.0:5025"; throws
// std::runtime_error for anything else.
ListenAddress parse_listen_address(std::string_view argument);

// Raised once, seen by every thread waiting on it.
class Stop {
  public:
    Stop();
    void request() const;
    int fd() const { return fd_.get(); }
    // Sleeps `milliseconds`, or less when stopped; false when stopped.
    bool sleep_ms(int milliseconds) const;

  private:
    UniqueFd fd_;
};

// A session's end of its client: a socket, or a pty's master side.
struct Channel {
    int fd = -1;
    bool socket = true;
    const Stop* stop = nullptr;

    // Appends what arrives; false once the client has gone or stop is raised.
    bool receive(std::string& into) const;
    // False when the client has gone or stop is raised before all is sent.
    bool send(std::string_view bytes) const;
};

class TcpServer {
  public:
    using Session = std::function<void(const Channel& channel)>;
    // Listens at `address` (throws std::runtime_error with the reason when
    // it cannot) and serves at most `max_sessions` clients at once.
    TcpServer(const ListenAddress& address, Session session, std::size_t max_sessions = 32);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:40123", or "[::1]:40123".
    std::string where() const;

  private:
    struct Running {
        UniqueFd fd;
        std::thread thread;
        bool done = false;
    };

    void accept_clients();
    void reap_finished();

    ListenAddress address_;
    std::uint16_t port_ = 0;
    UniqueFd listener_;
    Stop stop_;
    Session session_;
    std::size_t max_sessions_;
    std::mutex mutex_;
    std::list<Running> sessions_;
    std::thread acceptor_;
};

}  // namespace benchrig::serve

#endif
