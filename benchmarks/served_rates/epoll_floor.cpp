// The floor of the served-rate benchmark: the least a server can do to
// answer "*IDN?" on a TCP port, one thread and one epoll set for every
// client, each query answered with the same fixed reply benchrig-serve
// gives. It speaks a raw SCPI socket on one port and the three VXI-11
// calls a query takes (create_link, device_write, device_read) on
// another, without a port mapper: the client is told the port.
//   epoll_floor    prints "scpi PORT" and "vxi11 PORT" on 127.0.0.1, serves
//                  until SIGTERM or SIGINT
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "protocols/onc_rpc.hpp"
#include "protocols/vxi11_protocol.hpp"
#include "wire.hpp"

namespace {

namespace rpc = benchrig::rpc;
namespace vxi11 = benchrig::vxi11;

int listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        std::perror("epoll_floor: listen");
        std::exit(1);
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

struct Client {
    bool vxi11 = false;
    std::string in;
    std::string out;
};

// The answers to what has come from `client`, appended to its output.
void answer(Client& client) {
    if (!client.vxi11) {
        std::size_t end;
        while ((end = client.in.find('\n')) != std::string::npos) {
            if (client.in.compare(0, end + 1, served_rates::query) == 0)
                client.out += served_rates::reply;
            client.in.erase(0, end + 1);
        }
        return;
    }
    std::string message;
    while (rpc::take_record(client.in, message, vxi11::max_data + 1024) ==
           rpc::RecordStatus::whole) {
        std::uint32_t xid = 0;
        const auto call = rpc::parse_call(message, xid);
        if (!call) return;
        std::string results;
        if (call->procedure == vxi11::create_link) {
            vxi11::CreateLinkResp made;
            made.link = 1;
            made.max_recv_size = 16384;
            results = vxi11::encode(made);
        } else if (call->procedure == vxi11::device_write) {
            vxi11::WriteParms parms;
            vxi11::decode(call->arguments, parms);
            vxi11::WriteResp written;
            written.size = static_cast<std::uint32_t>(parms.data.size());
            results = vxi11::encode(written);
        } else if (call->procedure == vxi11::device_read) {
            vxi11::ReadResp got;
            got.reason = vxi11::reason_end;
            got.data = served_rates::reply;
            results = vxi11::encode(got);
        } else {
            results = vxi11::encode_error(vxi11::no_error);
        }
        client.out +=
            rpc::record(rpc::accepted_reply(call->xid, rpc::AcceptStatus::success, results));
    }
}

}  // namespace

int main() {
    std::uint16_t scpi_port = 0;
    std::uint16_t vxi11_port = 0;
    const int scpi = listener(scpi_port);
    const int rpc_listener = listener(vxi11_port);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int stop_fd = ::signalfd(-1, &stop, SFD_CLOEXEC);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {scpi, rpc_listener, stop_fd}) {
        epoll_event event{EPOLLIN, {.fd = fd}};
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::printf("scpi %u\nvxi11 %u\n", scpi_port, vxi11_port);
    std::fflush(stdout);

    std::map<int, Client> clients;
    std::array<epoll_event, 256> events;
    std::array<char, 65536> buffer;
    while (true) {
        const int ready = ::epoll_wait(epoll, events.data(), events.size(), -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stop_fd) return 0;
            if (fd == scpi || fd == rpc_listener) {
                const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (accepted < 0) continue;
                const int on = 1;
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                clients[accepted].vxi11 = fd == rpc_listener;
                epoll_event event{EPOLLIN, {.fd = accepted}};
                ::epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &event);
                continue;
            }
            Client& client = clients[fd];
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            client.in.append(buffer.data(), static_cast<std::size_t>(got));
            answer(client);
            // A reply of a few dozen bytes always fits the socket's buffer.
            if (!client.out.empty()) {
                ::send(fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
                client.out.clear();
            }
        }
    }
}
