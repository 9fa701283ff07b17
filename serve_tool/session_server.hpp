// What the network services share: where one listens ("[HOST:]PORT",
// loopback unless told; port 0 for one the system picks), a stop signal every wait of theirs also
// waits on, and a TCP server that runs each client's session on a thread of its own until it is
// destroyed.
//
// A served port takes a number of clients at once (default_clients_per_port
// unless told, at most most_clients_per_port), each on a thread of its own.
// When all those places are taken, a new client takes the place of the one that has been
// silent longest (waiting for its client's next bytes, not serving them),
// if it has been silent room_after_silence or more: that connection is
// closed. Otherwise the new client is refused at once: told why in a line
// (on a text protocol) and closed. Each of these is a line on stderr. A
// silent client keeps its place for as long as no one needs it.
#ifndef BENCHRIG_SERVE_SESSION_SERVER_HPP
#define BENCHRIG_SERVE_SESSION_SERVER_HPP

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "os/endpoint.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::serve {

// Where a service listens: [HOST:]PORT, on 127.0.0.1 unless HOST is given,
// port 0 for one the system picks (os/endpoint.hpp).
using ListenAddress = Endpoint;

// "5025", "127.0.0.1:5025", "[::1]:0", "0.0.0.0:5025", and with
// `socket_path` a unix socket's path (any argument with a /); throws
// std::runtime_error for anything else.
ListenAddress parse_listen_address(std::string_view argument, bool socket_path = false);

// A listening TCP socket at `address`, on the first of the host's addresses
// that binds; each is passed to `check` first, which throws to refuse it.
// Sets `port` to the port bound; throws std::runtime_error with the reason
// when none binds.
UniqueFd listen_tcp(const ListenAddress& address, std::uint16_t& port,
                    const std::function<void(const sockaddr&)>& check = {});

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
    // Raised with the eventfd, so that a sleep of no time (a reply ready at
    // once, on every query) needs no system call to say whether it is.
    mutable std::atomic<bool> requested_{false};
};

inline constexpr std::size_t default_clients_per_port = 64;
inline constexpr std::size_t most_clients_per_port = 1024;
inline constexpr std::chrono::seconds room_after_silence{2};

// Whether a session is waiting for its client, and since when, so that a
// full server can tell which one has been silent longest.
class Silence {
  public:
    using Clock = std::chrono::steady_clock;
    // The session waits for its client; false once it has been closed to
    // make room.
    bool begin();
    // Something came; false once it has been closed to make room.
    bool end();
    // Since when it has been waiting, or nothing while it serves (or is gone).
    std::optional<Clock::time_point> since() const;
    // Marks it closed to make room, if it is still waiting since `since`.
    bool make_room(Clock::time_point since);
    bool made_room() const { return since_.load() == gone; }

  private:
    static constexpr Clock::rep busy = -1;
    static constexpr Clock::rep gone = -2;
    std::atomic<Clock::rep> since_{busy};
};

// A session's end of its client: a socket, or a pty's master side.
struct Channel {
    int fd = -1;
    bool socket = true;
    const Stop* stop = nullptr;
    Silence* silence = nullptr;  // a served port's session; null on the pty

    // Appends what arrives; false once the client has gone or stop is raised.
    bool receive(std::string& into) const;
    // False when the client has gone or stop is raised before all is sent.
    bool send(std::string_view bytes) const;
};

class TcpServer {
  public:
    using Session = std::function<void(const Channel& channel)>;
    // Whether a refused client is told why in a line: not on a stream of
    // binary records, which the line would only garble.
    enum class Protocol { text, binary };
    // Listens at `address` (throws std::runtime_error with the reason when
    // it cannot) for the service `name` ("prologix_tcp"), which names it
    // on stderr, serving `places` clients at once.
    TcpServer(const ListenAddress& address, std::string name, Protocol protocol, std::size_t places,
              Session session);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:40123", or "[::1]:40123".
    std::string where() const;

  private:
    struct Running {
        UniqueFd fd;
        std::string peer;
        Silence silence;
        std::thread thread;
        bool done = false;
    };

    void accept_clients();
    void reap_finished();
    // With mutex_ held: closes the session silent longest, if it has been
    // silent long enough; false when none has.
    bool make_room(const std::string& peer);
    void refuse(UniqueFd client, const std::string& peer) const;
    // One line on stderr, about this server.
    void say(const std::string& text) const;

    ListenAddress address_;
    std::string name_;
    Protocol protocol_;
    std::size_t places_;
    std::uint16_t port_ = 0;  // set by listener_'s making, which comes after
    UniqueFd listener_;
    Stop stop_;
    Session session_;
    std::mutex mutex_;
    std::list<Running> sessions_;
    std::thread acceptor_;
};

}  // namespace benchrig::serve

#endif
