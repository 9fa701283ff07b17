// The openocd back end's Tcl client against a peer at `tcl:` HOST:PORT that
// never ends its reply with the end mark (0x1a): it floods bytes, or trickles
// them. Either way the call ends by its timeout with one fault line, and the
// client keeps no more of the reply than its bound. No OpenOCD needed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/openocd/openocd_chain.hpp"
#include "bench_file/default_bench.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::openocd {
namespace {

using namespace std::chrono;

// One client served on a loopback port, for at most five seconds: the peer
// sends bytes that hold no end mark, as fast as it can (`flood`, until 64 MB
// are out) or 100 bytes every 20 ms (`trickle`), until the client closes.
class EndlessPeer {
  public:
    enum class Pace { flood, trickle };

    explicit EndlessPeer(Pace pace) : pace_(pace) {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!listener_ ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    EndlessPeer(const EndlessPeer&) = delete;
    EndlessPeer& operator=(const EndlessPeer&) = delete;
    ~EndlessPeer() {
        stop_ = true;
        thread_.join();
    }

    int port() const { return port_; }
    std::size_t sent() const { return sent_; }

  private:
    static constexpr std::size_t most = std::size_t{64} << 20;

    void serve() {
        const auto until = steady_clock::now() + seconds(5);
        pollfd incoming{listener_.get(), POLLIN, 0};
        if (::poll(&incoming, 1, 5000) != 1) return;
        const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        const std::string chunk(pace_ == Pace::flood ? 65536 : 100, 'x');
        while (!stop_ && steady_clock::now() < until) {
            if (sent_ >= most) {
                std::this_thread::sleep_for(milliseconds(10));
                continue;
            }
            pollfd room{client.get(), POLLOUT, 0};
            if (::poll(&room, 1, 20) != 1) continue;
            const ssize_t put =
                ::send(client.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (put <= 0) return;  // the client closed
            sent_ += static_cast<std::size_t>(put);
            if (pace_ == Pace::trickle) std::this_thread::sleep_for(milliseconds(20));
        }
    }

    Pace pace_;
    UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

TEST(TclPeer, AReplyWithoutItsEndMarkEndsByTheTimeoutWithOneLine) {
    struct Case {
        EndlessPeer::Pace pace;
        std::string_view line;  // the fault line's cause
    };
    const Case cases[] = {
        {EndlessPeer::Pace::flood,
         "the OpenOCD at 127.0.0.1:PORT did not answer: a reply of more than 1048576 bytes "
         "without its end mark (0x1a)"},
        {EndlessPeer::Pace::trickle,
         "the OpenOCD at 127.0.0.1:PORT did not answer: no reply within 1000 ms"},
    };
    for (const Case& c : cases) {
        EndlessPeer peer(c.pace);
        OpenocdSettings settings;
        settings.tcl_host = "127.0.0.1";
        settings.tcl_port = peer.port();
        settings.timeout = milliseconds(1000);
        OpenocdChain chain(default_bench().jtag, settings);
        testing::internal::CaptureStderr();
        const auto begun = steady_clock::now();
        const JtagOutcome outcome = chain.reset();
        const auto took = duration_cast<milliseconds>(steady_clock::now() - begun);
        const std::string printed = testing::internal::GetCapturedStderr();
        std::string line(c.line);
        line.replace(line.find("PORT"), 4, std::to_string(peer.port()));
        EXPECT_EQ(outcome.result, BENCHRIG_E_UNREACHABLE);
        EXPECT_LE(took, settings.timeout + milliseconds(100));
        EXPECT_EQ(printed, "benchrig: jtag: openocd: " + line +
                               "; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)\n");
        // The client stopped reading at its bound: what the peer got out
        // is that and what the sockets' buffers hold, far from the 64 MB it
        // would send to a client that reads on.
        EXPECT_LT(peer.sent(), std::size_t{16} << 20);
    }
}

}  // namespace
}  // namespace benchrig::openocd
