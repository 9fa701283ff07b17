// The real GPIB back end's VXI-11 links against peers the tests script,
// found through the port mapper: run by tests/gpib_network/in_test_netns in
// a network namespace with a port mapper of its own (or, for the case named
// GpibVxi11NoPortMapper, without one).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/gpib_resources/onc_rpc.hpp"
#include "backends/gpib_resources/port_mapper.hpp"
#include "backends/gpib_resources/vxi11_protocol.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"

namespace benchrig_test {
namespace {

namespace rpc = benchrig::gpib_resources::rpc;
namespace vxi11 = benchrig::gpib_resources::vxi11;
namespace port_mapper = benchrig::gpib_resources::port_mapper;
using benchrig::gpib_resources::Deadline;

// The meter behind the gateway of every test.
constexpr char meter_at_gateway[] = "TCPIP::127.0.0.1::gpib0,22::INSTR";

// A core channel registered with the port mapper while it lives; `answer`
// gives the results of each call (its procedure and arguments), or nothing
// to leave it unanswered.
class FakeCoreChannel {
  public:
    using Answer = std::function<std::optional<std::string>(std::uint32_t, std::string_view)>;
    explicit FakeCoreChannel(Answer answer)
        : answer_(std::move(answer)), peer_([this](int fd) { serve(fd); }) {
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
        while (true) {
            std::string message;
            while (rpc::take_record(received, message, 1 << 20) != rpc::RecordStatus::whole) {
                const std::string more = read_some(fd);
                if (more.empty()) return;
                received += more;
            }
            std::uint32_t xid = 0;
            const auto call = rpc::parse_call(message, xid);
            if (!call) return;
            const auto results = answer_(call->procedure, call->arguments);
            if (results)
                send_text(fd, rpc::record(
                                  rpc::accepted_reply(xid, rpc::AcceptStatus::success, *results)));
        }
    }
    Answer answer_;
    FakePeer peer_;
    bool registered_ = false;
};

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
                vxi11::WriteParms parms;
                vxi11::decode(arguments, parms);
                written += parms.data;
                return vxi11::encode(
                    vxi11::WriteResp{0, static_cast<std::uint32_t>(parms.data.size())});
            }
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
