// The remote_bitbang service: the served bench's simulated JTAG chain behind
// the wire protocol of OpenOCD's remote_bitbang adapter, on a loopback TCP
// port or a unix socket. Each byte from the client is one action on the
// chain's wires: '0'-'7' set TCK, TMS and TDI (TCK·4 + TMS·2 + TDI), a
// rising TCK clocking the chain once; 'R' reads TDO, answered '0' or '1';
// 'r'-'u' set TRST and SRST (TRST·2 + SRST); 'B'/'b' the LED; 'Q' ends the
// session. One client is served at a time, as one adapter drives a chain.
//
// The client sends a whole scan before it reads the answers, so each read
// of the socket is carried out under one hold of the chain's lock and its
// answers go back in one write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "bench/jtag_chain.hpp"
#include "os/unique_fd.hpp"
#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

namespace {

using Fd = UniqueFd;

std::runtime_error failure(const std::string& what) {
    return std::runtime_error("remote_bitbang: " + what + ": " + std::strerror(errno));
}

bool is_loopback(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.sa_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr);
    }
    return false;
}

// A listening TCP socket at `address`, which must be a loopback address:
// the protocol has no access control, so it is never offered to a network.
Fd listen_loopback(const ListenAddress& address, std::string& where) {
    std::uint16_t port = 0;
    Fd fd;
    try {
        fd = listen_tcp(address, port, [&address](const sockaddr& candidate) {
            if (!is_loopback(candidate))
                throw std::runtime_error(address.host +
                                         " is not a loopback address; the protocol has no access "
                                         "control, so it is served on loopback or a unix socket "
                                         "only");
        });
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("remote_bitbang: " + std::string(e.what()));
    }
    where = endpoint_text(address.host, port);
    return fd;
}

// The address of the unix socket at `path`. An address holds a path of at
// most 107 bytes (sun_path is 108, with the end); a longer path is reached
// through its directory, opened on `directory`, as /proc/self/fd/N/NAME,
// which needs no change of the working directory that other threads share.
sockaddr_un unix_address(const std::string& path, Fd& directory) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    constexpr std::size_t holds = sizeof address.sun_path - 1;
    std::string reachable = path;
    if (path.size() > holds) {
        const auto slash = path.rfind('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        if (name.empty())
            throw std::runtime_error("remote_bitbang: the socket path " + path +
                                     " names no file in its directory");
        directory = Fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory) throw failure("the socket's directory " + parent);
        reachable = "/proc/self/fd/" + std::to_string(directory.get()) + "/" + name;
        if (reachable.size() > holds)
            throw std::runtime_error("remote_bitbang: the socket path " + path +
                                     " is longer than the " + std::to_string(holds) +
                                     " bytes a unix socket address holds, and so is its "
                                     "name reached through its directory (" +
                                     reachable + ")");
    }
    std::memcpy(address.sun_path, reachable.c_str(), reachable.size() + 1);
    return address;
}

// A listening unix socket at `path`. A socket file left by a server that is
// gone is replaced; anything else there is refused.
Fd listen_unix(const std::string& path) {
    Fd directory;
    sockaddr_un address = unix_address(path, directory);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error("remote_bitbang: " + path + " exists and is not a socket");
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe && ::connect(probe.get(), raw, sizeof address) == 0)
            throw std::runtime_error("remote_bitbang: a server already listens on " + path);
        ::unlink(path.c_str());
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw failure("socket");
    if (::bind(fd.get(), raw, sizeof address) != 0) throw failure("bind " + path);
    if (::listen(fd.get(), 4) != 0) {
        ::unlink(path.c_str());
        throw failure("listen");
    }
    return fd;
}

// The wires as the client last set them.
struct Wires {
    bool tck = false;
    bool trst = false;
};

class RemoteBitbang final : public Service {
  public:
    RemoteBitbang(Served& served, Fd listener, std::string socket_path)
        : served_(served), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw failure("pipe");
        stop_read_ = Fd(pipe_ends[0]);
        stop_write_ = Fd(pipe_ends[1]);
        thread_ = std::thread([this] { serve(); });
    }

    ~RemoteBitbang() override {
        const char stop = 'x';
        [[maybe_unused]] const auto written = ::write(stop_write_.get(), &stop, 1);
        thread_.join();
        if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    }

  private:
    // Waits for `fd` to be ready for `events`; false once the service stops.
    bool wait(int fd, short events) const {
        std::array<pollfd, 2> fds{{{fd, events, 0}, {stop_read_.get(), POLLIN, 0}}};
        while (true) {
            const int ready = ::poll(fds.data(), fds.size(), -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || fds[1].revents != 0) return false;
            if (fds[0].revents != 0) return true;
        }
    }

    void serve() {
        while (wait(listener_.get(), POLLIN)) {
            Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            const int on = 1;
            ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            session(client.get());
        }
    }

    void session(int fd) {
        Wires wires;
        std::array<char, 65536> in{};
        std::string out;
        while (wait(fd, POLLIN)) {
            const ssize_t got = ::recv(fd, in.data(), in.size(), 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return;
            out.clear();
            const bool quit =
                carry_out(std::string_view(in.data(), static_cast<std::size_t>(got)), wires, out);
            if (!send_all(fd, out) || quit) return;
        }
    }

    // Does what the client's bytes say, under one hold of the chain's lock;
    // gives whether the client ended the session.
    bool carry_out(std::string_view bytes, Wires& wires, std::string& out) {
        auto locked = served_.bench.lock_jtag();
        // Start made sure the chain's wires can be driven.
        DrivenWires& chain = *locked.backend.driven_wires();
        for (const char byte : bytes) {
            if (byte >= '0' && byte <= '7') {
                const int bits = byte - '0';
                const bool tck = (bits & 4) != 0;
                if (tck && !wires.tck) {
                    // TRST held low keeps every TAP in Test-Logic-Reset.
                    if (wires.trst)
                        chain.test_reset();
                    else
                        chain.clock((bits & 2) != 0, (bits & 1) != 0);
                }
                wires.tck = tck;
            } else if (byte == 'R') {
                out += chain.tdo() ? '1' : '0';
            } else if (byte >= 'r' && byte <= 'u') {
                wires.trst = ((byte - 'r') & 2) != 0;
                if (wires.trst) chain.test_reset();
            } else if (byte == 'Q') {
                return true;
            }
            // 'B', 'b' (the LED), line ends and anything else change nothing.
        }
        return false;
    }

    bool send_all(int fd, std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && errno == EAGAIN) {
                if (!wait(fd, POLLOUT)) return false;
                continue;
            }
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    Served& served_;
    Fd listener_;
    std::string socket_path_;
    Fd stop_read_, stop_write_;
    std::thread thread_;
};

std::unique_ptr<Service> start_remote_bitbang(Served& served, std::string_view argument,
                                              std::string& ready) {
    {
        auto locked = served.bench.lock_jtag();
        if (locked.backend.driven_wires() == nullptr)
            throw std::runtime_error("remote_bitbang: the bench has no JTAG chain");
    }
    ListenAddress address;
    try {
        address = parse_listen_address(argument, true);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("remote_bitbang: " + std::string(e.what()) +
                                 ", nor a socket path (one with a /)");
    }
    std::string where;
    std::string socket_path;
    Fd listener;
    if (address.is_unix()) {
        socket_path = address.path;
        listener = listen_unix(socket_path);
        where = socket_path;
    } else {
        listener = listen_loopback(address, where);
    }
    ready = "remote_bitbang: listening on " + where;
    return std::make_unique<RemoteBitbang>(served, std::move(listener), std::move(socket_path));
}

}  // namespace

constinit const ServiceRow remote_bitbang_service{
    .option = "--remote-bitbang",
    .argument = "[HOST:]PORT|PATH",
    .summary =
        "the JTAG chain over OpenOCD's remote_bitbang protocol, on a loopback port or a unix "
        "socket PATH (any argument with a /)",
    .clients = Clients::one_at_a_time,
    .start = start_remote_bitbang,
};

}  // namespace benchrig::serve
