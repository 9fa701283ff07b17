// The load of the served-rate benchmark: CLIENTS clients at once, each a
// connection of its own sending "*IDN?" and waiting for its reply before
// the next (over a raw SCPI socket, or as VXI-11 device_write and
// device_read on a link to DEVICE), for SECONDS after a short warm-up.
// The clients are spread over THREADS threads, each driving its share with
// one epoll set: one thread for all of them, or one each as separate
// programs would be, or between. Every reply is checked: one that is not
// the supply's identity, or a connection that breaks, fails the run.
//   served_load scpi|vxi11 PORT CLIENTS SECONDS THREADS [DEVICE]
// prints the queries answered per second.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocols/onc_rpc.hpp"
#include "protocols/vxi11_protocol.hpp"
#include "wire.hpp"

namespace {

namespace rpc = benchrig::rpc;
namespace vxi11 = benchrig::vxi11;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "served_load: %s\n", why.c_str());
    std::exit(1);
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("cannot connect to port " + std::to_string(port));
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

struct Client {
    int fd = -1;
    std::string in;
    std::uint32_t xid = 0;
    std::int32_t link = 0;
    bool writing = true;      // VXI-11: the device_write's reply is awaited, not the read's
    std::string read_call{};  // VXI-11: the device_read sent once the write is done
};

std::string vxi11_call(Client& client, std::uint32_t procedure, const std::string& arguments) {
    return rpc::record(rpc::call_message(++client.xid, vxi11::core_program, vxi11::core_version,
                                         procedure, arguments));
}

void send_all(int fd, const std::string& bytes) {
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        fail("a send failed");
}

// Blocking, before the load starts: the link of a VXI-11 client.
void make_link(Client& client, const std::string& device) {
    vxi11::CreateLinkParms parms;
    parms.device = device;
    send_all(client.fd, vxi11_call(client, vxi11::create_link, vxi11::encode(parms)));
    std::string message;
    std::array<char, 4096> buffer;
    while (rpc::take_record(client.in, message, rpc::max_reply_size) != rpc::RecordStatus::whole) {
        const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) fail("no reply to create_link");
        client.in.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const auto reply = rpc::parse_reply(message);
    vxi11::CreateLinkResp made;
    if (!reply || !vxi11::decode(reply->results, made) || made.error != 0)
        fail("create_link refused");
    client.link = made.link;
}

class Load {
  public:
    Load(bool vxi11, std::vector<Client> clients) : vxi11_(vxi11), clients_(std::move(clients)) {}

    // Sends every client's first query, then answers each reply with the
    // next query until `stop`; counts the replies after `counting`.
    void run(const std::atomic<bool>& counting, const std::atomic<bool>& stop) {
        const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            epoll_event event{EPOLLIN, {.u64 = i}};
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, clients_[i].fd, &event);
            ask(clients_[i]);
        }
        std::array<epoll_event, 64> events;
        std::array<char, 16384> buffer;
        while (!stop.load(std::memory_order_relaxed)) {
            const int ready = ::epoll_wait(epoll, events.data(), events.size(), 100);
            for (int e = 0; e < ready; ++e) {
                Client& client = clients_[events[e].data.u64];
                const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) fail("a server closed a connection");
                client.in.append(buffer.data(), static_cast<std::size_t>(got));
                while (answered(client)) {
                    if (counting.load(std::memory_order_relaxed)) ++counted;
                    ask(client);
                }
            }
        }
        ::close(epoll);
    }

    long long counted = 0;

  private:
    void ask(Client& client) {
        if (!vxi11_) return send_all(client.fd, std::string(served_rates::query));
        vxi11::WriteParms write;
        write.link = client.link;
        write.io_timeout = 2000;
        write.flags = vxi11::flag_end;
        write.data = served_rates::query;
        vxi11::ReadParms read;
        read.link = client.link;
        read.request_size = 1024;
        read.io_timeout = 2000;
        read.flags = vxi11::flag_termchrset;
        read.term_char = '\n';
        // Each call waits for its reply: the read goes once the write is done.
        client.writing = true;
        send_all(client.fd, vxi11_call(client, vxi11::device_write, vxi11::encode(write)));
        client.read_call = vxi11_call(client, vxi11::device_read, vxi11::encode(read));
    }

    // Whether a whole reply to the client's query has come (a VXI-11
    // write's reply sends the read, whose reply is the query's).
    bool answered(Client& client) {
        if (!vxi11_) {
            if (client.in.size() < served_rates::reply.size()) return false;
            if (client.in.compare(0, served_rates::reply.size(), served_rates::reply) != 0)
                fail("a reply that is not the supply's identity: " + client.in);
            client.in.erase(0, served_rates::reply.size());
            return true;
        }
        std::string message;
        while (rpc::take_record(client.in, message, rpc::max_reply_size) ==
               rpc::RecordStatus::whole) {
            const auto reply = rpc::parse_reply(message);
            if (!reply || !reply->accepted) fail("a VXI-11 call was refused");
            if (client.writing) {
                vxi11::WriteResp written;
                if (!vxi11::decode(reply->results, written) || written.error != 0)
                    fail("device_write failed");
                client.writing = false;
                send_all(client.fd, client.read_call);
                continue;
            }
            vxi11::ReadResp got;
            if (!vxi11::decode(reply->results, got) || got.error != 0 ||
                got.data != served_rates::reply)
                fail("device_read gave no identity");
            return true;
        }
        return false;
    }

    bool vxi11_;
    std::vector<Client> clients_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) fail("usage: served_load scpi|vxi11 PORT CLIENTS SECONDS THREADS [DEVICE]");
    const bool vxi11 = std::string(argv[1]) == "vxi11";
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const int threads = std::min(std::atoi(argv[5]), count);
    const std::string device = argc > 6 ? argv[6] : "inst0";
    if (count < 1 || seconds <= 0 || threads < 1)
        fail("CLIENTS, SECONDS and THREADS must be positive");

    std::vector<std::vector<Client>> shares(static_cast<std::size_t>(threads));
    for (int i = 0; i < count; ++i) {
        Client client;
        client.fd = connect_to(port);
        if (vxi11) make_link(client, device);
        shares[static_cast<std::size_t>(i % threads)].push_back(std::move(client));
    }
    std::vector<Load> loads;
    for (auto& share : shares) loads.emplace_back(vxi11, std::move(share));
    std::atomic<bool> counting{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> running;
    for (Load& load : loads) running.emplace_back([&] { load.run(counting, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    counting = true;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    counting = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (std::thread& thread : running) thread.join();
    long long total = 0;
    for (const Load& load : loads) total += load.counted;
    std::printf("%.0f\n", static_cast<double>(total) / elapsed);
    return 0;
}
