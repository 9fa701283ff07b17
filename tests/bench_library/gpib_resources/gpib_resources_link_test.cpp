// The real GPIB back end through the library's entry points, against peers
// the tests script on 127.0.0.1: what goes out on the wire, how replies are
// read however they arrive, and every fault: nothing listening, a peer that
// closes in the middle of a reply, one that stalls, one that cannot be
// reached in time; each fault said once on stderr, no call waiting past its
// timeout (and the connect time).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/default_bench.hpp"
#include "debug_capture.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "os/byte_stream.hpp"
#include "process/process_bench.hpp"
#include "protocols/prologix_protocol.hpp"

namespace benchrig_test {
namespace {

using benchrig::BenchModel;

std::string socket_at(std::uint16_t port) {
    return "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

TEST(GpibSocket, AQueryGoesOutTerminatedAndItsReplyIsReadHoweverItIsSplit) {
    std::string received;
    FakePeer peer([&](int fd) {
        received = read_until(fd, "\n");
        send_text(fd, "Bench");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        send_text(fd, "rig,X,");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        send_text(fd, "1\nnext");
        read_until(fd, "never");
    });
    const std::string resource = socket_at(peer.port());
    install(resource, socket_at(closed_port()));
    Reply reply;
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [&] { reply = query(supply, "*IDN?"); }),
              "gpib: write 5 \"*IDN?\" (5 bytes)\n"
              "gpib: write 5 via " +
                  resource +
                  "\n"
                  "gpib: read 5 -> \"Benchrig,X,1\" (12 bytes)\n"
                  "gpib: read 5 via " +
                  resource + "\n");
    EXPECT_EQ(reply.result, 12);
    EXPECT_EQ(reply.text, "Benchrig,X,1");
    EXPECT_EQ(received, "*IDN?\n");
}

TEST(GpibSocket, TheInstrumentsTerminatorsAreThoseOfTheModelAndLongRepliesComeInPieces) {
    std::string received;
    FakePeer peer([&](int fd) {
        received = read_until(fd, "B?\r\n");
        send_text(fd, "1\r\n" + std::string(1500, 'x') + "\r\n");
        read_until(fd, "never");
    });
    // The default bench on the resources back end, CR LF both ways for the supply.
    BenchModel model = resources_bench();
    model.instruments[0].resource = socket_at(peer.port());
    model.instruments[0].model.input_terminator = "\r\n";
    model.instruments[0].model.output_terminator = "\r\n";
    model.instruments[1].resource = socket_at(closed_port());
    benchrig::process_bench() = benchrig::build_bench(model);

    // A message that ends in the terminator already gets no second one.
    EXPECT_EQ(write(supply, "A?"), 2);
    EXPECT_EQ(write(supply, "B?\r\n"), 4);
    EXPECT_EQ(read(supply).text, "1");
    const Reply first = read(supply);
    EXPECT_EQ(first.result, BENCHRIG_GPIB_REPLY_CAPACITY - 1);
    EXPECT_EQ(first.text, std::string(BENCHRIG_GPIB_REPLY_CAPACITY - 1, 'x'));
    EXPECT_EQ(read(supply).text, std::string(1500 - (BENCHRIG_GPIB_REPLY_CAPACITY - 1), 'x'));
    EXPECT_EQ(received, "A?\r\nB?\r\n");
}

TEST(GpibSocket, NothingListeningFailsAtOnceWithOneLineHoweverOftenItIsCalled) {
    const std::uint16_t port = closed_port();
    install(socket_at(port), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    const std::string said = printed([&] {
        for (int call = 0; call < 3; ++call) {
            Reply reply;
            EXPECT_LT(elapsed_ms([&] { reply = query(supply, "*IDN?"); }), slack_ms);
            EXPECT_EQ(reply.result, BENCHRIG_E_NO_LISTENER);
            EXPECT_EQ(reply.text, "");
            EXPECT_EQ(write(supply, "VOLT 1"), BENCHRIG_E_NO_LISTENER);
        }
    });
    const std::string p = std::to_string(port);
    EXPECT_EQ(said, "benchrig: gpib: resources: 5 at TCPIP::127.0.0.1::" + p +
                        "::SOCKET: cannot connect to 127.0.0.1:" + p +
                        ": connection refused; transfers fail with BENCHRIG_E_NO_LISTENER (-5) "
                        "until it answers\n");
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [&] { write(supply, "X"); }),
              "gpib: write 5: cannot connect to 127.0.0.1:" + p +
                  ": connection refused (-5)\n"
                  "gpib: write 5 via TCPIP::127.0.0.1::" +
                  p + "::SOCKET\n");
}

TEST(GpibSocket, APeerThatClosesInTheMiddleOfAReplyFailsThatReadAndTheNextCallConnectsAgain) {
    FakePeer peer([&](int fd) {
        read_until(fd, "\n");
        // The first connection ends half-way through its reply; the next answers.
        if (peer.connections() == 1) {
            send_text(fd, "3.30");
            return;
        }
        send_text(fd, "1\n");
        read_until(fd, "never");
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    Reply reply;
    const std::string said = printed([&] { reply = query(supply, "MEAS:VOLT?"); });
    EXPECT_EQ(reply.result, BENCHRIG_E_NO_LISTENER);
    EXPECT_EQ(reply.text, "");
    EXPECT_NE(said.find(": the instrument closed the connection in the middle of a reply; "
                        "reads fail with BENCHRIG_E_NO_LISTENER (-5) until it answers\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(printed([&] { reply = query(supply, "*OPC?"); }), "");
    EXPECT_EQ(reply.text, "1");
    EXPECT_EQ(peer.connections(), 2);
}

TEST(GpibSocket, AClosedPeerIsNoticedAtTheNextWriteWhichConnectsAgain) {
    FakePeer peer([&](int fd) {
        read_until(fd, "\n");
        send_text(fd, std::to_string(peer.connections()) + "\n");
        // The first connection is closed right after its reply.
        if (peer.connections() > 1) read_until(fd, "never");
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    EXPECT_EQ(reply_to(supply, "A?"), "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string said;
    Reply reply;
    said = printed([&] { reply = query(supply, "B?"); });
    EXPECT_EQ(reply.text, "2");
    EXPECT_EQ(said, "");
}

// A program forks with the supply connected: the child does not use the
// parent's connection but makes its own at its first call, and the parent's
// stays up after the child closed its copy of it and ended.
TEST(GpibSocket, AForkedChildConnectsOnItsOwnAndLeavesTheParentsConnectionUp) {
    // Each connection served on a thread of its own, every line answered
    // with the connection's number and the line, until the peer closes.
    std::mutex heard_mutex;
    std::vector<std::string> heard;
    std::vector<std::thread> served;
    FakePeer peer([&](int fd) {
        const int number = peer.connections();
        const std::lock_guard lock(heard_mutex);
        served.emplace_back([&, number, mine = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)] {
            for (std::string line; !(line = read_until(mine, "\n", 5000)).empty();) {
                {
                    const std::lock_guard lock(heard_mutex);
                    heard.push_back(std::to_string(number) + " " + line.substr(0, line.find('\n')));
                }
                send_text(mine, std::to_string(number) + "\n");
            }
            ::close(mine);
        });
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(2000), BENCHRIG_OK);
    EXPECT_EQ(reply_to(supply, "PARENT?"), "1");

    const pid_t child = ::fork();
    if (child == 0) {
        const bool own = reply_to(supply, "CHILD?") == "2";
        ::_exit(own ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's reply was not its own";
    EXPECT_EQ(reply_to(supply, "PARENT AGAIN?"), "1") << "the parent's connection went down";
    benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
    std::vector<std::thread> serving;
    {
        const std::lock_guard lock(heard_mutex);
        serving.swap(served);
    }
    for (std::thread& thread : serving) thread.join();
    const std::lock_guard lock(heard_mutex);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"1 PARENT AGAIN?", "1 PARENT?", "2 CHILD?"}));
}

TEST(GpibSocket, AStalledPeerTimesOutWithinTheTimeoutAndIsNoFault) {
    FakePeer peer([&](int fd) { read_until(fd, "never", 3000); });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(200), BENCHRIG_OK);
    Reply reply;
    std::string debug;
    const long long took = elapsed_ms([&] {
        debug = printed_with_debug(set_debug_gpib, 1, [&] { reply = query(supply, "READ?"); });
    });
    EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(reply.text, "");
    EXPECT_GE(took, 200);
    EXPECT_LT(took, 200 + slack_ms);
    const std::string route = socket_at(peer.port());
    EXPECT_EQ(debug,
              "gpib: write 5 \"READ?\" (5 bytes)\n"
              "gpib: write 5 via " +
                  route +
                  "\n"
                  "gpib: read 5: timeout after 200 ms (no reply)\n"
                  "gpib: read 5 via " +
                  route + "\n");
}

TEST(GpibSocket, AReplyTooLateForItsReadIsDroppedByTheNextWrite) {
    FakePeer peer([&](int fd) {
        read_until(fd, "A?\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        send_text(fd, "late\n");
        read_until(fd, "B?\n");
        send_text(fd, "b\n");
        read_until(fd, "never");
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(query(supply, "A?").result, BENCHRIG_E_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(reply_to(supply, "B?"), "b");
}

// An instrument whose reply comes after its read has given up: the next
// query must get its own reply, not the late one. Each connection answers
// "ECHO? x" with "x", the first reply of all held back 300 ms.
TEST(GpibSocket, AReplyStillOnItsWayAtTheNextQueryIsNotTakenForThatQuerysReply) {
    bool held = false;
    FakePeer peer([&](int fd) {
        while (true) {
            const std::string line = read_until(fd, "\n", 3000);
            if (line.empty() || line.back() != '\n') return;
            if (!held) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            send_text(fd, line.substr(6));
        }
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(200), BENCHRIG_OK);
    const std::string said = printed([&] {
        EXPECT_EQ(query(supply, "ECHO? first").result, BENCHRIG_E_TIMEOUT);
        ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
        EXPECT_EQ(reply_to(supply, "ECHO? second"), "second");
        EXPECT_EQ(reply_to(supply, "ECHO? third"), "third");
    });
    // The link was made again, without a word: nothing failed.
    EXPECT_EQ(said, "");
    EXPECT_EQ(peer.connections(), 2);
}

// A read that times out may be read again: the late reply is still the
// reply to the message it answers, so a poll of reads gets it.
TEST(GpibSocket, AReadAfterATimedOutReadStillGetsTheLateReply) {
    FakePeer peer([&](int fd) {
        read_until(fd, "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        send_text(fd, "slow\n");
        read_until(fd, "never");
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(query(supply, "SLOW?").result, BENCHRIG_E_TIMEOUT);
    Reply reply;
    for (int poll = 0; poll < 20 && reply.result <= 0; ++poll) reply = read(supply);
    EXPECT_EQ(reply.text, "slow");
    EXPECT_EQ(peer.connections(), 1);
}

// A fault of every read (a peer that closes after each message) is said
// once, however often it recurs, until a read works again.
TEST(GpibSocket, AFaultOfEveryReadIsSaidOnceUntilAReadWorks) {
    std::atomic<bool> closing{true};
    FakePeer peer([&](int fd) {
        read_until(fd, "\n");
        if (!closing) {
            send_text(fd, "1\n");
            read_until(fd, "\n");
        }
    });
    install(socket_at(peer.port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    expect_read_fault_said_once(
        "benchrig: gpib: resources: 5 at " + socket_at(peer.port()) +
            ": the instrument closed the connection; reads fail with BENCHRIG_E_NO_LISTENER (-5) "
            "until it answers\n",
        closing);
}

TEST(GpibSocket, AnEmptyWriteConnectsAndSendsNothing) {
    std::string received = "unset";
    auto peer =
        std::make_unique<FakePeer>([&](int fd) { received = read_until(fd, "never", 300); });
    install(socket_at(peer->port()), socket_at(closed_port()));
    EXPECT_EQ(write(supply, ""), 0);
    EXPECT_NE(printed([] { EXPECT_EQ(write(meter, ""), BENCHRIG_E_NO_LISTENER); }), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(peer->connections(), 1);
    peer.reset();  // its thread is over: what it saw can be looked at
    EXPECT_EQ(received, "");
}

TEST(GpibSocket, AConnectionThatCannotBeMadeInTimeGivesUpAtTheConnectTime) {
    // A listener that accepts nobody, its queue full: a new connection's
    // SYN is dropped and it is never made.
    FakePeer peer([](int) {}, 0, false);
    std::vector<benchrig::UniqueFd> queued;
    for (int i = 0; i < 3; ++i) {
        benchrig::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(peer.port());
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        queued.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    install(socket_at(peer.port()), socket_at(closed_port()), {}, 300);
    ASSERT_EQ(set_gpib_timeout(100), BENCHRIG_OK);
    int result = 0;
    std::string said;
    const long long took =
        elapsed_ms([&] { said = printed([&] { result = write(supply, "*RST"); }); });
    EXPECT_EQ(result, BENCHRIG_E_NO_LISTENER);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 300 + slack_ms);
    EXPECT_NE(said.find(": no answer in time (300 ms); transfers fail with "
                        "BENCHRIG_E_NO_LISTENER (-5) until it answers\n"),
              std::string::npos)
        << said;
}

// A SCPI socket instrument that answers *IDN? with `identity` and any other
// query with "1", and keeps every line it was sent.
struct IdentifiedPeer {
    explicit IdentifiedPeer(std::string identity)
        : peer([this, identity = std::move(identity)](int fd) {
              for (std::string line; !(line = read_until(fd, "\n", 3000)).empty();) {
                  {
                      std::lock_guard lock(mutex);
                      lines += line;
                  }
                  if (line.find('?') != std::string::npos)
                      send_text(fd, (line == "*IDN?\n" ? identity : std::string("1")) + "\n");
              }
          }) {}
    std::string sent() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::string lines;
    FakePeer peer;
};

// The bench file's identities: the supply answers as itself (case, blanks
// and firmware aside), the meter as another instrument, which is refused
// with one line and sent nothing more.
TEST(GpibResources, AGivenIdentityIsCheckedAtFirstContactAndAnotherInstrumentRefused) {
    IdentifiedPeer supply_peer(" benchrig,PS-3005 , sim0001,2.7");
    IdentifiedPeer meter_peer("Acme,DM-9,0042,1.0");
    BenchModel model = resources_bench(true);
    model.instruments[0].resource = socket_at(supply_peer.peer.port());
    model.instruments[1].resource = socket_at(meter_peer.peer.port());
    benchrig::process_bench() = benchrig::build_bench(model);
    // A probe with a timeout too short for a reply still finds the supply.
    ASSERT_EQ(set_gpib_timeout(1), BENCHRIG_OK);
    EXPECT_EQ(printed([] { EXPECT_EQ(write(supply, ""), 0); }), "");
    ASSERT_EQ(set_gpib_timeout(500), BENCHRIG_OK);
    EXPECT_EQ(reply_to(supply, "MEAS?"), "1");
    const std::string said = printed([] {
        for (int call = 0; call < 5; ++call) {
            EXPECT_EQ(write(meter, "CONF:VOLT"), BENCHRIG_E_NO_LISTENER);
            EXPECT_EQ(query(meter, "MEAS?").result, BENCHRIG_E_NO_LISTENER);
        }
    });
    EXPECT_EQ(said, "benchrig: gpib: resources: 22 at " + socket_at(meter_peer.peer.port()) +
                        ": *IDN? answers \"Acme,DM-9,0042,1.0\", not the identity "
                        "\"Benchrig,DM-4050,SIM0002,1.0\" the bench file gives; nothing more is "
                        "sent to it; transfers fail with BENCHRIG_E_NO_LISTENER (-5)\n");
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [] { write(meter, "X"); }),
              "gpib: write 22: *IDN? answers \"Acme,DM-9,0042,1.0\", not the identity "
              "\"Benchrig,DM-4050,SIM0002,1.0\" the bench file gives (-5)\n"
              "gpib: write 22 via " +
                  socket_at(meter_peer.peer.port()) + "\n");
    benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
    EXPECT_EQ(supply_peer.sent(), "*IDN?\nMEAS?\n");
    EXPECT_EQ(meter_peer.sent(), "*IDN?\n");
}

TEST(GpibResources, AnAddressWithoutAnInstrumentWaitsTheTimeoutAsTheSimulationDoes) {
    install(socket_at(closed_port()), socket_at(closed_port()));
    ASSERT_EQ(set_gpib_timeout(60), BENCHRIG_OK);
    Reply reply;
    const long long took = elapsed_ms([&] { reply = query(empty_address, "*IDN?"); });
    EXPECT_EQ(reply.result, BENCHRIG_E_NO_LISTENER);
    EXPECT_GE(took, 60);
    EXPECT_LT(took, 60 + slack_ms);
}

// A Prologix controller: it logs all it is sent, answers "++ver", and for
// each "++read eoi" sends the reply of whichever instrument "++addr" named
// last ("reply 5\n"), unless `answer` (given that address and how many reads
// of it came before) says no; `answer` may also hold the reply back, as a
// controller still reading a slow talker does. The lines that come
// meanwhile wait, as they wait in a controller busy with its read.
struct FakeController {
    using Answer = std::function<bool(const std::string& address, int read)>;
    explicit FakeController(Answer answer = [](const std::string&, int) { return true; })
        : peer([this, answer = std::move(answer)](int fd) {
              benchrig::prologix::LineReader lines;
              std::map<std::string, int> reads;
              std::string address;
              while (true) {
                  const std::string part = read_some(fd, 5000);
                  if (part.empty()) return;
                  {
                      std::lock_guard lock(mutex);
                      log += part;
                  }
                  lines.feed(part);
                  while (const auto line = lines.next()) {
                      if (!line->command) continue;
                      if (line->text.rfind("addr ", 0) == 0) address = line->text.substr(5);
                      if (line->text == "ver") send_text(fd, "fake controller version 1.0\r\n");
                      if (line->text != "read eoi") continue;
                      if (answer(address, reads[address]++))
                          send_text(fd, "reply " + address + "\n");
                  }
              }
          }) {}
    std::string sent() {
        std::lock_guard lock(mutex);
        return log;
    }
    std::string interface() const {
        return "PRLGX-TCPIP::127.0.0.1::" + std::to_string(peer.port()) + "::INTFC";
    }
    std::mutex mutex;
    std::string log;
    FakePeer peer;
};

// The first read of each instrument gets nothing.
bool silent_first_read(const std::string&, int read) { return read > 0; }

TEST(GpibPrologix, SetUpAtOpenAddressedOnlyWhenItChangesAndDataEscaped) {
    FakeController controller;
    install("GPIB0::5::INSTR", "GPIB0::22::3::INSTR", {controller.interface()});
    ASSERT_EQ(set_gpib_timeout(700), BENCHRIG_OK);
    EXPECT_EQ(reply_to(supply, "*IDN?"), "reply 5");
    EXPECT_EQ(write(supply, "A+B\r"), 4);
    EXPECT_EQ(reply_to(meter, "X?"), "reply 22 99");
    ASSERT_EQ(set_gpib_timeout(5000), BENCHRIG_OK);
    EXPECT_EQ(read(meter).text, "reply 22 99");
    const char esc = benchrig::prologix::escape;
    const std::string lf = std::string(1, esc) + "\n";
    EXPECT_EQ(controller.sent(),
              std::string("++savecfg 0\n++mode 1\n++auto 0\n++eos 3\n++eoi 1\n++eot_enable 0\n") +
                  // Its version line, which ends what a read that gave up leaves.
                  "++ver\n" + "++addr 5\n*IDN?" + lf + "\n++read_tmo_ms 700\n++read eoi\n" + "A" +
                  esc + "+B" + esc + "\r" + lf + "\n" + "++addr 22 99\nX?" + lf + "\n++read eoi\n" +
                  // The controller's read timeout stops at its 3000 ms.
                  "++read_tmo_ms 3000\n++read eoi\n");
}

TEST(GpibPrologix, AReadLongerThanTheControllersLimitAsksAgain) {
    FakeController controller(silent_first_read);
    install("GPIB0::5::INSTR", "GPIB0::22::INSTR", {controller.interface()});
    ASSERT_EQ(set_gpib_timeout(4000), BENCHRIG_OK);
    Reply reply;
    const long long took = elapsed_ms([&] { reply = query(supply, "SLOW?"); });
    EXPECT_EQ(reply.text, "reply 5");
    EXPECT_GE(took, 3000);
    EXPECT_LT(took, 4000);
    // The first ask waits the controller's longest; the second what is left.
    const std::string sent = controller.sent();
    const std::string asks = sent.substr(sent.find("++read_tmo_ms"));
    EXPECT_EQ(asks.rfind("++read_tmo_ms 3000\n++read eoi\n++read_tmo_ms ", 0), 0u) << asks;
    const int left = std::stoi(asks.substr(asks.rfind("++read_tmo_ms ") + 14));
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 1000);
    EXPECT_EQ(asks.substr(asks.size() - 11), "++read eoi\n");
}

TEST(GpibPrologix, ASilentInstrumentIsATimeoutAndAGoneControllerAFault) {
    FakeController controller(silent_first_read);
    install("GPIB0::5::INSTR", "GPIB0::22::INSTR", {controller.interface()});
    ASSERT_EQ(set_gpib_timeout(150), BENCHRIG_OK);
    Reply reply;
    const long long took = elapsed_ms([&] { reply = query(supply, "X?"); });
    EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
    EXPECT_LT(took, 150 + slack_ms);

    const std::string interface =
        "PRLGX-TCPIP::127.0.0.1::" + std::to_string(closed_port()) + "::INTFC";
    install("GPIB0::5::INSTR", "GPIB0::22::INSTR", {interface});
    const std::string said = printed([&] {
        EXPECT_EQ(write(supply, "X"), BENCHRIG_E_NO_LISTENER);
        EXPECT_EQ(write(meter, "X"), BENCHRIG_E_NO_LISTENER);
    });
    // One line for the controller, naming the addresses behind it.
    EXPECT_EQ(
        said.rfind("benchrig: gpib: resources: 5, 22 at " + interface + ": cannot connect", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// Instrument 5 answers after its read gave up, while the controller is
// still reading it: the next query of another instrument must get that
// instrument's reply, and instrument 5 its own reply to its next query.
TEST(GpibPrologix, AReplyStillComingFromOneInstrumentIsNotTakenForAnothers) {
    FakeController controller([](const std::string& address, int read) {
        if (address == "5" && read == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return true;
    });
    install("GPIB0::5::INSTR", "GPIB0::22::INSTR", {controller.interface()});
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    const std::string said = printed([&] {
        EXPECT_EQ(query(supply, "SLOW?").result, BENCHRIG_E_TIMEOUT);
        EXPECT_EQ(reply_to(meter, "X?"), "reply 22");
        EXPECT_EQ(reply_to(supply, "Y?"), "reply 5");
    });
    EXPECT_EQ(said, "");
    // Instrument 5 was sent Selected Device Clear before the controller went on.
    const std::string sent = controller.sent();
    EXPECT_NE(sent.find("SLOW?" + std::string(1, benchrig::prologix::escape) +
                        "\n\n++read_tmo_ms 1000\n++read eoi\n++clr\n"),
              std::string::npos)
        << sent;
}

// What a query of one of two threads got, and when it returned, in microseconds
// from `start`.
struct Finished {
    Reply reply;
    long long at_us = 0;
};

Finished query_now(int address, std::string_view command,
                   std::chrono::steady_clock::time_point start) {
    Finished done;
    done.reply = query(address, command);
    done.at_us = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    return done;
}

// The supply's instrument takes its time over a query (it answers only once
// the meter's query has returned, or after 3 s); a query of the meter,
// on a link of its own, made meanwhile from another thread returns first,
// with its own reply, and the supply's query then gets its own.
TEST(GpibResourcesThreads, ASlowInstrumentHoldsUpNoQueryOfAnInstrumentOnAnotherLink) {
    std::atomic<bool> asked{false};
    std::atomic<bool> meter_done{false};
    FakePeer slow([&](int fd) {
        if (read_until(fd, "\n").empty()) return;
        asked = true;
        wait_until_set(meter_done);
        send_text(fd, "slow\n");
        read_until(fd, "never", 1000);
    });
    FakePeer fast(answering_every_line("fast\n"));
    install(socket_at(slow.port()), socket_at(fast.port()));
    ASSERT_EQ(set_gpib_timeout(5000), BENCHRIG_OK);
    const auto start = std::chrono::steady_clock::now();
    Finished supply_query;
    std::thread supply_thread([&] { supply_query = query_now(supply, "SLOW?", start); });
    ASSERT_TRUE(wait_until_set(asked));
    Finished meter_query;
    const long long meter_ms = elapsed_ms([&] { meter_query = query_now(meter, "FAST?", start); });
    meter_done = true;
    supply_thread.join();
    EXPECT_EQ(meter_query.reply.text, "fast");
    EXPECT_EQ(supply_query.reply.text, "slow");
    EXPECT_LT(meter_query.at_us, supply_query.at_us) << "the meter's query waited for the supply's";
    EXPECT_LT(meter_ms, 1000);
}

// A program forks while one of its threads waits at the slow supply: the
// child finds no lock held, and reaches both instruments on connections of
// its own (the supply's peer is busy with the parent's, so the child's
// query of it times out; the meter answers).
TEST(GpibResourcesThreads, AForkWhileAThreadWaitsAtAnInstrumentLeavesTheChildsCallsFree) {
    std::atomic<bool> asked{false};
    std::atomic<bool> release{false};
    FakePeer slow([&](int fd) {
        if (read_until(fd, "\n").empty()) return;
        asked = true;
        wait_until_set(release);
        send_text(fd, "slow\n");
    });
    FakePeer fast(answering_every_line("fast\n"));
    install(socket_at(slow.port()), socket_at(fast.port()));
    ASSERT_EQ(set_gpib_timeout(4000), BENCHRIG_OK);
    Reply parents;
    std::thread waiting([&] { parents = query(supply, "SLOW?"); });
    ASSERT_TRUE(wait_until_set(asked));
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);  // a lock left held would hang the child
        if (set_gpib_timeout(300) != BENCHRIG_OK) ::_exit(3);
        const bool supply_timed_out = query(supply, "CHILD?").result == BENCHRIG_E_TIMEOUT;
        const bool meter_answered = reply_to(meter, "CHILD?") == "fast";
        ::_exit(supply_timed_out && meter_answered ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    release = true;
    waiting.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(parents.text, "slow");
}

// Two instruments behind one Prologix controller share its connection: a
// query of the meter made while the supply's query is at the controller
// waits for it, and neither's commands come between the other's.
TEST(GpibResourcesThreads, InstrumentsBehindOneControllerAreReachedOneAfterTheOther) {
    std::atomic<bool> reading_supply{false};
    FakeController controller([&](const std::string& address, int) {
        if (address == "5") {
            reading_supply = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return true;
    });
    install("GPIB0::5::INSTR", "GPIB0::22::INSTR", {controller.interface()});
    ASSERT_EQ(set_gpib_timeout(2000), BENCHRIG_OK);
    const auto start = std::chrono::steady_clock::now();
    Finished supply_query;
    std::thread supply_thread([&] { supply_query = query_now(supply, "A?", start); });
    ASSERT_TRUE(wait_until_set(reading_supply));
    const Finished meter_query = query_now(meter, "B?", start);
    supply_thread.join();
    EXPECT_EQ(supply_query.reply.text, "reply 5");
    EXPECT_EQ(meter_query.reply.text, "reply 22");
    EXPECT_LT(supply_query.at_us, meter_query.at_us);
    EXPECT_GE(meter_query.at_us, 300000);
    const std::string sent = controller.sent();
    const std::string lf = std::string(1, benchrig::prologix::escape) + "\n";
    EXPECT_NE(sent.find("++addr 5\nA?" + lf + "\n++read_tmo_ms 2000\n++read eoi\n++addr 22\nB?" +
                        lf + "\n++read eoi\n"),
              std::string::npos)
        << sent;
}

}  // namespace
}  // namespace benchrig_test
