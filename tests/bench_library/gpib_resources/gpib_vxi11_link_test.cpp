// The real GPIB back end's VXI-11 links against peers the tests script,
// found through the port mapper: run by tests/net_hosts/in_test_netns in
// a network namespace with a port mapper of its own (or, for the case named
// GpibVxi11NoPortMapper, without one).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/default_bench.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"
#include "protocols/onc_rpc.hpp"
#include "protocols/port_mapper.hpp"
#include "protocols/vxi11_protocol.hpp"

namespace benchrig_test {
namespace {

namespace rpc = benchrig::rpc;
namespace vxi11 = benchrig::vxi11;
namespace port_mapper = benchrig::port_mapper;
using benchrig::Deadline;

// The meter behind the gateway of every test.
constexpr char meter_at_gateway[] = "TCPIP::127.0.0.1::gpib0,22::INSTR";

// A core channel registered with the port mapper while it lives;
// `answer` gives the results of each call (its procedure and arguments), or
// nothing to leave it unanswered. Given a `Serve` instead, the test scripts
// the connection's bytes itself.
class FakeCoreChannel {
  public:
    using Answer = std::function<std::optional<std::string>(std::uint32_t, std::string_view)>;
    explicit FakeCoreChannel(Answer answer)
        : FakeCoreChannel([this](int fd) { serve(fd); }, std::move(answer)) {}
    explicit FakeCoreChannel(FakePeer::Serve serve, Answer answer = {})
        : answer_(std::move(answer)), peer_(std::move(serve)) {
        const auto set = port_mapper::set(vxi11::core_program, vxi11::core_version, peer_.port(),
                                          Deadline::after_ms(2000));
        registered_ = set.cause.empty() && set.value == 1;
    }
    ~FakeCoreChannel() {
        port_mapper::unset(vxi11::core_program, vxi11::core_version, Deadline::after_ms(2000));
    }
    bool registered() const { return registered_; }

  private:
    void serve(int fd) {
        std::string received;
        while (const auto call = next_call(fd, received)) {
            const auto results = answer_(call->procedure, call->arguments);
            if (results)
                send_text(fd, rpc::record(rpc::accepted_reply(call->xid, rpc::AcceptStatus::success,
                                                              *results)));
        }
    }
    Answer answer_;
    FakePeer peer_;
    bool registered_ = false;

  public:
    // The next call the client makes on `fd`, or nothing once it has closed.
    static std::optional<rpc::Call> next_call(int fd, std::string& received) {
        std::string message;
        while (rpc::take_record(received, message, 1 << 20) != rpc::RecordStatus::whole) {
            const std::string more = read_some(fd);
            if (more.empty()) return std::nullopt;
            received += more;
        }
        std::uint32_t xid = 0;
        return rpc::parse_call(message, xid);
    }
};

// The results of a device_write taken whole; `data` gets what it carried.
std::string took(std::string_view arguments, std::string& data) {
    vxi11::WriteParms parms;
    vxi11::decode(arguments, parms);
    data = parms.data;
    return vxi11::encode(vxi11::WriteResp{0, static_cast<std::uint32_t>(parms.data.size())});
}

std::string linked() {
    vxi11::CreateLinkResp made;
    made.link = 1;
    made.max_recv_size = 1024;
    return vxi11::encode(made);
}

TEST(GpibVxi11, NoServerRegisteredWithThePortMapperIsNoListener) {
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
    Reply reply;
    const std::string said = printed([&] { reply = query(supply, "*IDN?"); });
    EXPECT_EQ(reply.result, BENCHRIG_E_NO_LISTENER);
    EXPECT_EQ(said,
              "benchrig: gpib: resources: 5 at TCPIP::127.0.0.1::INSTR: 127.0.0.1: no "
              "VXI-11 server is registered with its port mapper; transfers fail with "
              "BENCHRIG_E_NO_LISTENER (-5) until it answers\n");
}

TEST(GpibVxi11, AStalledServerIsGivenUpAtTheConnectTime) {
    FakeCoreChannel server([](std::uint32_t, std::string_view) { return std::nullopt; });
    ASSERT_TRUE(server.registered());
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway, {}, 300);
    int result = 0;
    std::string said;
    const long long took =
        elapsed_ms([&] { said = printed([&] { result = write(supply, "*RST"); }); });
    EXPECT_EQ(result, BENCHRIG_E_NO_LISTENER);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 300 + slack_ms);
    EXPECT_NE(said.find(": no answer to create_link in time;"), std::string::npos) << said;
}

TEST(GpibVxi11, ALinkTheServerRefusesIsNoListener) {
    FakeCoreChannel server(
        [](std::uint32_t procedure, std::string_view) -> std::optional<std::string> {
            if (procedure != vxi11::create_link) return std::nullopt;
            vxi11::CreateLinkResp refused;
            refused.error = vxi11::device_not_accessible;
            return vxi11::encode(refused);
        });
    ASSERT_TRUE(server.registered());
    install("TCPIP::127.0.0.1::gpib0,7::INSTR", meter_at_gateway);
    std::string said = printed([&] { EXPECT_EQ(write(supply, "*RST"), BENCHRIG_E_NO_LISTENER); });
    EXPECT_NE(said.find(": no link to device gpib0,7: error 3 (device not accessible);"),
              std::string::npos)
        << said;
}

TEST(GpibVxi11, AReplyTooLateForItsReadIsDroppedAndTheNextReadGetsItsOwn) {
    int reads = 0;
    std::string written;
    FakeCoreChannel server(
        [&](std::uint32_t procedure, std::string_view arguments) -> std::optional<std::string> {
            if (procedure == vxi11::create_link) return linked();
            if (procedure == vxi11::device_write) {
                std::string data;
                const std::string results = took(arguments, data);
                written += data;
                return results;
            }
            // The next message clears the device, whose late reply is then dropped.
            if (procedure == vxi11::device_clear) return vxi11::encode_error(vxi11::no_error);
            if (procedure != vxi11::device_read) return std::nullopt;
            // The first read is answered after its caller has given up.
            if (reads++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            vxi11::ReadResp got;
            got.reason = vxi11::reason_end;
            got.data = reads == 1 ? "late\n" : "b\n";
            return vxi11::encode(got);
        });
    ASSERT_TRUE(server.registered());
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(printed([&] { EXPECT_EQ(query(supply, "A?").result, BENCHRIG_E_TIMEOUT); }), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(reply_to(supply, "B?"), "b");
    EXPECT_EQ(written, "A?\nB?\n");
}

// A device that queues a reply for each "ECHO? x" and, unlike an IEEE 488.2
// instrument, keeps the replies it owes when a new message comes; its
// first read ends in an I/O timeout though that reply is owed. The next
// query must get its own reply: the device is cleared first.
TEST(GpibVxi11, AReplyOwedAfterATimedOutReadIsClearedBeforeTheNextMessage) {
    std::deque<std::string> queued;
    int reads = 0;
    int clears = 0;
    FakeCoreChannel server(
        [&](std::uint32_t procedure, std::string_view arguments) -> std::optional<std::string> {
            switch (procedure) {
                case vxi11::create_link:
                    return linked();
                case vxi11::device_write: {
                    std::string data;
                    const std::string results = took(arguments, data);
                    queued.push_back(data.substr(6));
                    return results;
                }
                case vxi11::device_read: {
                    vxi11::ReadResp got;
                    if (reads++ == 0 || queued.empty()) {
                        got.error = vxi11::io_timeout;
                    } else {
                        got.data = queued.front();
                        got.reason = vxi11::reason_end;
                        queued.pop_front();
                    }
                    return vxi11::encode(got);
                }
                case vxi11::device_clear:
                    ++clears;
                    queued.clear();
                    return vxi11::encode_error(vxi11::no_error);
                default:
                    return std::nullopt;
            }
        });
    ASSERT_TRUE(server.registered());
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
    ASSERT_EQ(set_gpib_timeout(200), BENCHRIG_OK);
    const std::string said = printed([&] {
        EXPECT_EQ(query(supply, "ECHO? first").result, BENCHRIG_E_TIMEOUT);
        EXPECT_EQ(reply_to(supply, "ECHO? second"), "second");
        EXPECT_EQ(reply_to(supply, "ECHO? third"), "third");
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(clears, 1);
}

// A device whose every read fails while its writes go through: one line for
// all of it, and one again when it fails after a read has worked.
TEST(GpibVxi11, AFaultOfEveryReadIsSaidOnceUntilAReadWorks) {
    std::atomic<bool> failing{true};
    FakeCoreChannel server(
        [&](std::uint32_t procedure, std::string_view arguments) -> std::optional<std::string> {
            if (procedure == vxi11::create_link) return linked();
            std::string data;
            if (procedure == vxi11::device_write) return took(arguments, data);
            if (procedure != vxi11::device_read) return std::nullopt;
            vxi11::ReadResp got;
            if (failing) {
                got.error = vxi11::io_error;
            } else {
                got.data = "1\n";
                got.reason = vxi11::reason_end;
            }
            return vxi11::encode(got);
        });
    ASSERT_TRUE(server.registered());
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
    ASSERT_EQ(set_gpib_timeout(500), BENCHRIG_OK);
    expect_read_fault_said_once(
        "benchrig: gpib: resources: 5 at TCPIP::127.0.0.1::INSTR: device_read: error 17 (I/O "
        "error); reads fail with BENCHRIG_E_NO_LISTENER (-5) until it answers\n",
        failing);
}

// A server that answers a device_read with bytes that never make its
// reply, as fast as it can: empty fragments that never end a record (which
// would grow it past any bound), or whole replies to calls never made
// (which the client drops, each receive bringing more). Either way the read
// ends by its deadline.
TEST(GpibVxi11, BytesThatNeverMakeTheReplyEndTheReadByItsDeadline) {
    struct Case {
        const char* what;
        std::string bytes;  // sent again and again
        int result;
    };
    const std::string stray = rpc::record(
        rpc::accepted_reply(7, rpc::AcceptStatus::success, vxi11::encode(vxi11::ReadResp{})));
    std::string strays;
    while (strays.size() < (1u << 18)) strays += stray;
    for (const Case& c :
         {Case{"empty fragments", std::string(1u << 16, '\0'), BENCHRIG_E_NO_LISTENER},
          Case{"replies to no call", strays, BENCHRIG_E_TIMEOUT}}) {
        FakeCoreChannel server([&](int fd) {
            std::string received;
            while (const auto call = FakeCoreChannel::next_call(fd, received)) {
                if (call->procedure == vxi11::device_read) break;
                const std::string results = call->procedure == vxi11::create_link
                                                ? linked()
                                                : vxi11::encode(vxi11::WriteResp{0, 6});
                send_text(fd, rpc::record(rpc::accepted_reply(call->xid, rpc::AcceptStatus::success,
                                                              results)));
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < until &&
                   ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        ASSERT_TRUE(server.registered());
        install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
        ASSERT_EQ(set_gpib_timeout(200), BENCHRIG_OK);
        Reply reply;
        std::string said;
        const long long took =
            elapsed_ms([&] { said = printed([&] { reply = query(supply, "READ?"); }); });
        EXPECT_EQ(reply.result, c.result) << c.what << ": " << said;
        EXPECT_LT(took, 200 + slack_ms) << c.what;
        // The connection ends with the bench, which ends the server's sending.
        benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
    }
}

TEST(GpibVxi11NoPortMapper, NoPortMapperIsNoListener) {
    install("TCPIP::127.0.0.1::INSTR", meter_at_gateway);
    Reply reply;
    const std::string said = printed([&] { reply = query(supply, "*IDN?"); });
    EXPECT_EQ(reply.result, BENCHRIG_E_NO_LISTENER);
    EXPECT_EQ(said,
              "benchrig: gpib: resources: 5 at TCPIP::127.0.0.1::INSTR: 127.0.0.1: no port "
              "mapper: connection refused; transfers fail with BENCHRIG_E_NO_LISTENER (-5) "
              "until it answers\n");
}

}  // namespace
}  // namespace benchrig_test
