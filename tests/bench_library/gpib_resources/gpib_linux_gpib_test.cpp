// GPIB cards through linux-gpib, through the library's entry points, against
// the stand-in libgpib.so.0 (tests/linux_gpib_standin), which serves
// examples/benches/power_characterisation.yaml on its board 0 (the supply
// at 5, the meter at 22 answering 150 ms after each query, the load at 9,
// nobody at 7) in this process, and logs the descriptors' calls. CMake runs
// the groups with the library they need on LD_LIBRARY_PATH:
//   LinuxGpib.*            the stand-in;
//   LinuxGpibMissing.*     no libgpib.so.0 at all;
//   LinuxGpibIncomplete.*  one that lacks a function.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench/settings.hpp"
#include "bench_file/bench_file.hpp"
#include "debug_capture.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {
namespace {

using benchrig::BenchModel;
using benchrig::SettingEntry;

// The bench the stand-in serves, chosen before its first call.
const bool standin_bench_chosen =
    ::setenv("BENCHRIG_GPIB_STANDIN_BENCH", BENCHRIG_EXAMPLE_BENCHES "/power_characterisation.yaml",
             1) == 0;

constexpr int load = 9;
constexpr std::string_view supply_id = "Benchrig,PS-6010,SIM0101,2.3";
constexpr std::string_view meter_id = "Benchrig,DM-6500,SIM0102,1.4";
constexpr std::string_view load_id = "Benchrig,EL-150,SIM0103,1.1";

SettingEntry entry(std::size_t index,
                   std::map<std::string, benchrig::SettingScalar, std::less<>> values) {
    return {.path = "backends.gpib.interfaces[" + std::to_string(index) + "]",
            .values = std::move(values)};
}

// Board 0 of linux-gpib, the stand-in's.
SettingEntry board_0() { return entry(0, {{"resource", "GPIB0::INTFC"}, {"kind", "linux-gpib"}}); }

// The power bench on the resources back end, each instrument at its
// resource of `resources` (by address: the supply, the meter, the load), the
// interfaces `interfaces`, no identities checked, in place of the process's
// bench; the GPIB timeout back at its default.
void install(const std::map<int, std::string>& resources,
             std::vector<SettingEntry> interfaces = {board_0()}) {
    benchrig::ParsedBench parsed =
        benchrig::load_bench_file(BENCHRIG_EXAMPLE_BENCHES "/power_characterisation.yaml");
    ASSERT_TRUE(parsed.model);
    BenchModel& model = *parsed.model;
    auto& gpib = model.backend(benchrig::Family::gpib);
    gpib.name = "resources";
    gpib.settings.path = "backends.gpib";
    gpib.settings.values["interfaces"] = std::move(interfaces);
    for (benchrig::Placement& placement : model.instruments) {
        placement.model.identity.clear();
        const auto resource = resources.find(placement.address);
        placement.resource = resource == resources.end()
                                 ? "GPIB0::" + std::to_string(placement.address) + "::INSTR"
                                 : resource->second;
    }
    ASSERT_TRUE(benchrig::check_bench(model).list().empty());
    benchrig::process_bench() = benchrig::build_bench(model);
    benchrig::library_settings().reset();
}

// The stand-in's log of the descriptors' calls (linux_gpib_standin/standin.cpp),
// in a file of the test's own, from its making on: made after the test's
// bench is in place, so that the release of an earlier test's descriptors
// is not in it.
class CallLog {
  public:
    CallLog() {
        path_ = testing::TempDir() + "linux_gpib_calls_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(path_.c_str());
        ::setenv("BENCHRIG_GPIB_STANDIN_LOG", path_.c_str(), 1);
    }
    ~CallLog() {
        ::unsetenv("BENCHRIG_GPIB_STANDIN_LOG");
        std::remove(path_.c_str());
    }
    // The lines logged, each without its pid when `pid` is the process's.
    std::vector<std::string> lines(pid_t pid = ::getpid()) const {
        std::ifstream in(path_);
        std::vector<std::string> lines;
        const std::string own = std::to_string(pid) + " ";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(own)) lines.push_back(line.substr(own.size()));
        }
        return lines;
    }
    // The last descriptor ibdev gave, from "ibdev ... -> UD".
    int last_ud(pid_t pid = ::getpid()) const {
        int ud = -1;
        for (const std::string& line : lines(pid)) {
            if (line.starts_with("ibdev ")) ud = std::stoi(line.substr(line.rfind(' ') + 1));
        }
        return ud;
    }
    // The last line that starts with `call`.
    std::string last(std::string_view call) const {
        std::string found;
        for (const std::string& line : lines()) {
            if (line.starts_with(call)) found = line;
        }
        return found;
    }
    std::size_t count(const std::string& line, pid_t pid = ::getpid()) const {
        const std::vector<std::string> all = lines(pid);
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }

  private:
    std::string path_;
};

TEST(LinuxGpib, QueriesGoThroughTheBoardWithTheirRouteInTheDebugLines) {
    install({});
    const CallLog log;
    Reply reply;
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [&] { reply = query(supply, "*IDN?"); }),
              "gpib: write 5 \"*IDN?\" (5 bytes)\n"
              "gpib: write 5 via GPIB0::5::INSTR on GPIB0::INTFC\n"
              "gpib: read 5 -> \"" +
                  std::string(supply_id) +
                  "\" (28 bytes)\n"
                  "gpib: read 5 via GPIB0::5::INSTR on GPIB0::INTFC\n");
    EXPECT_EQ(reply.result, 28);
    EXPECT_EQ(reply.text, supply_id);
    // The load's replies end in CR LF, which is cut off as its terminator.
    EXPECT_EQ(reply_to(load, "*IDN?"), load_id);
    EXPECT_EQ(write(supply, "VOLT 12.5"), 9);
    EXPECT_EQ(reply_to(supply, "VOLT?"), "1.250000E+01");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    // One descriptor each, opened at its first call: board 0, the address,
    // no secondary, T3s for the 2000 ms timeout, EOI with the last byte, no EOS.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("ibdev 0 5 0 12 1 0 -> ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("ibdev 0 9 0 12 1 0 -> ")) << lines[1];
}

TEST(LinuxGpib, TheBoardsSettingsAndASecondaryAddressGoToIbdev) {
    install({{load, "GPIB0::7::3::INSTR"}},
            {entry(0, {{"resource", "GPIB0::INTFC"}, {"eos", 10LL}, {"eot", false}})});
    const CallLog log;
    printed([] { write(load, "X"); });
    // 0x60 + 3 for the secondary; REOS (0x400) with the EOS byte 10.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("ibdev 0 7 99 12 0 1034 -> ")) << log.lines()[0];
}

TEST(LinuxGpib, EachWaitIsTheSmallestTValueNotShorterThanTheTimeoutLeft) {
    install({});
    const CallLog log;
    ASSERT_EQ(reply_to(supply, "*IDN?"), supply_id);
    const int ud = log.last_ud();
    // Timeouts in ms and the T-values they wait: T10us (1) for 0, T1ms (5),
    // T100ms (9) for 50, T1s (11), T3s (12) for a little more than 1 s.
    const std::vector<std::pair<int, int>> cases{{1000, 11}, {50, 9}, {1, 5}, {0, 1}, {1001, 12}};
    for (const auto& [timeout, t_value] : cases) {
        ASSERT_EQ(set_gpib_timeout(timeout), BENCHRIG_OK);
        // Nothing queued: the read waits its T-value out.
        if (timeout <= 50) {
            Reply reply;
            const long long took = elapsed_ms([&] { reply = read(supply); });
            EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT) << timeout;
            EXPECT_GE(took, timeout) << timeout;
            EXPECT_LT(took, 100 + slack_ms) << timeout;
        } else {
            EXPECT_EQ(write(supply, "*CLS"), 4);
        }
        EXPECT_EQ(log.last("ibtmo "), "ibtmo " + std::to_string(ud) + " " + std::to_string(t_value))
            << timeout;
    }
    // An unchanged timeout sets nothing again.
    const std::size_t before = log.lines().size();
    EXPECT_EQ(write(supply, "*CLS"), 4);
    EXPECT_EQ(log.lines().size(), before);
}

TEST(LinuxGpib, AReadThatTimedOutIsClearedBeforeTheNextMessageWhichGetsItsOwnReply) {
    install({});
    const CallLog log;
    // The meter answers 150 ms after each query.
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    Reply late;
    EXPECT_EQ(printed([&] { late = query(meter, "SYST:ERR?"); }), "");
    EXPECT_EQ(late.result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(late.text, "");
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(reply_to(meter, "*IDN?"), meter_id);
    // Cleared, not interrupted: the instrument raised no -410 for the reply
    // it had not sent.
    EXPECT_EQ(next_error(meter), "0,\"No error\"");
    EXPECT_EQ(log.count("ibclr " + std::to_string(log.last_ud())), 1u);

    // A read after one that gave up still takes the late reply, and a
    // message after a read that got its reply clears nothing.
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(query(meter, "*IDN?").result, BENCHRIG_E_TIMEOUT);
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(read(meter).text, meter_id);
    EXPECT_EQ(reply_to(meter, "SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(log.count("ibclr " + std::to_string(log.last_ud())), 1u);
}

TEST(LinuxGpib, NobodyAtTheAddressIsNoListenerAtOnceSaidOnceAndItsReadsTimeOut) {
    install({{load, "GPIB0::7::INSTR"}});
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    const std::string said = printed([] {
        for (int call = 0; call < 3; ++call) {
            int result = 0;
            EXPECT_LT(elapsed_ms([&] { result = write(load, "*IDN?"); }), slack_ms);
            EXPECT_EQ(result, BENCHRIG_E_NO_LISTENER);
            EXPECT_EQ(query(load, "*IDN?").result, BENCHRIG_E_NO_LISTENER);
        }
    });
    EXPECT_EQ(said,
              "benchrig: gpib: resources: 9 at GPIB0::7::INSTR: nothing listens at address 7 of "
              "linux-gpib board 0 (ibwrt failed with ENOL); transfers fail with "
              "BENCHRIG_E_NO_LISTENER (-5) until it answers\n");
    // Nobody talks there either: a read waits its timeout, a result, no fault.
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(printed([] { EXPECT_EQ(read(load).result, BENCHRIG_E_TIMEOUT); }), "");
    EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [] { write(load, "X"); }),
              "gpib: write 9: nothing listens at address 7 of linux-gpib board 0 (ibwrt failed "
              "with ENOL) (-5)\n"
              "gpib: write 9 via GPIB0::7::INSTR on GPIB0::INTFC\n");
}

// A serial poll and a selected device clear of the instrument at `address`,
// through the bench's GPIB bus, as benchrig-serve's gateway makes them.
benchrig::GpibTransfer serial_poll(int address) {
    return benchrig::process_bench().lock_gpib().backend.serial_poll(address);
}
benchrig::GpibTransfer device_clear(int address) {
    return benchrig::process_bench().lock_gpib().backend.device_clear(address);
}

constexpr int mav = 0x10;  // the status byte's bit for a reply ready

// ibrsp gives the status byte, MAV while a reply waits, within the serial
// poll timeout set to the T-value of the GPIB timeout (ibconfig), not
// ibtmo's; ibclr drops the reply, raises no error and leaves the next
// message its own reply.
TEST(LinuxGpib, APollGivesTheStatusByteAndAClearDropsTheReply) {
    install({});
    const CallLog log;
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(serial_poll(supply).result, 0);
    ASSERT_EQ(write(supply, "*IDN?"), 5);
    EXPECT_EQ(serial_poll(supply).result, mav);
    EXPECT_EQ(read(supply).text, supply_id);
    EXPECT_EQ(serial_poll(supply).result, 0) << "the reply was taken";

    ASSERT_EQ(write(supply, "*IDN?"), 5);
    EXPECT_EQ(printed([] { EXPECT_EQ(device_clear(supply).result, BENCHRIG_OK); }), "");
    EXPECT_EQ(log.count("ibclr " + std::to_string(log.last_ud())), 1u);
    EXPECT_EQ(serial_poll(supply).result, 0) << "cleared";
    // The next message's reply is its own, and the clear raised no -410.
    EXPECT_EQ(reply_to(supply, "*ESE 3;*ESE?"), "3");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");

    // A link that gave up on a reply owes nothing after a clear: the next
    // message clears nothing again.
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    EXPECT_EQ(query(meter, "*IDN?").result, BENCHRIG_E_TIMEOUT);
    EXPECT_EQ(device_clear(meter).result, BENCHRIG_OK);
    const int meter_ud = log.last_ud();
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(reply_to(meter, "*IDN?"), meter_id);
    EXPECT_EQ(log.count("ibclr " + std::to_string(meter_ud)), 1u);
}

// Nobody at the address: the poll waits the T-value of its timeout (T100ms
// for 50 ms, not the descriptor's T1s) and is a timeout, said once until a
// call gets through; linux-gpib's clear at an empty address is taken.
TEST(LinuxGpib, APollOfNobodyTimesOutInItsTValueSaidOnce) {
    install({{load, "GPIB0::7::INSTR"}});
    ASSERT_EQ(set_gpib_timeout(50), BENCHRIG_OK);
    const std::string said = printed([] {
        for (int call = 0; call < 2; ++call) {
            benchrig::GpibTransfer poll;
            const long long took = elapsed_ms([&] { poll = serial_poll(load); });
            EXPECT_EQ(poll.result, BENCHRIG_E_TIMEOUT);
            EXPECT_GE(took, 50);
            EXPECT_LT(took, 100 + slack_ms);
        }
    });
    EXPECT_EQ(
        said,
        "benchrig: gpib: resources: 9 at GPIB0::7::INSTR: the instrument gave no status byte "
        "within 50 ms (ibrsp failed with EABO); reads fail with BENCHRIG_E_TIMEOUT (-6) until it "
        "answers\n");
    EXPECT_EQ(device_clear(load).result, BENCHRIG_OK);
}

TEST(LinuxGpib, ABoardThatDoesNotOpenIsUnreachableSaidOnceAndTriedAgainAfterASecond) {
    // Board 1 is configured but not set up, board 2 not configured.
    const std::vector<std::pair<long long, std::string>> boards{
        {1,
         "ibdev failed with EDVR (a system call failed: no such device); the kernel has no "
         "board 1: load its driver and run gpib_config --minor 1"},
        {2,
         "ibdev failed with EDVR (a system call failed: no such file or directory); is "
         "linux-gpib installed and board 2 configured (an interface with minor = 2 in "
         "/etc/gpib.conf, /dev/gpib2 there)?"},
    };
    for (const auto& [index, cause] : boards) {
        install({{load, "GPIB1::9::INSTR"}},
                {board_0(), entry(1, {{"resource", "GPIB1::INTFC"}, {"board_index", index}})});
        const CallLog log;
        const std::string said = printed([] {
            for (int call = 0; call < 5; ++call) {
                EXPECT_EQ(query(load, "*IDN?").result, BENCHRIG_E_UNREACHABLE);
                // The other board goes on.
                EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id);
            }
        });
        EXPECT_EQ(said,
                  "benchrig: gpib: resources: 9 at GPIB1::INTFC: " + cause +
                      "; transfers fail with BENCHRIG_E_UNREACHABLE (-13) until it answers\n");
        const std::string tried = "ibdev " + std::to_string(index) + " 9 0 12 1 0 -> -1";
        EXPECT_EQ(log.count(tried), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(printed([] { EXPECT_EQ(write(load, "X"), BENCHRIG_E_UNREACHABLE); }), "");
        EXPECT_EQ(log.count(tried), 2u);
    }
}

TEST(LinuxGpib, TwoThreadsOnTwoInstrumentsOfOneBoardEachGetTheirOwnReplies) {
    install({});
    std::atomic<int> wrong{0};
    const auto asking = [&](int address, std::string_view id) {
        return std::thread([&wrong, address, id] {
            for (int i = 0; i < 300; ++i) {
                if (reply_to(address, "*IDN?") != id) ++wrong;
            }
        });
    };
    std::thread one = asking(supply, supply_id);
    std::thread two = asking(load, load_id);
    one.join();
    two.join();
    EXPECT_EQ(wrong, 0);
}

TEST(LinuxGpib, AChildForkedAfterTheOpenOpensItsOwnAndReleasesOnlyThose) {
    install({});
    const CallLog log;
    ASSERT_EQ(reply_to(supply, "*IDN?"), supply_id);
    const int parents = log.last_ud();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // exit, not _exit: the release at the process's exit runs.
        std::exit(reply_to(supply, "*IDN?") == supply_id ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child opened a descriptor of its own and released it at its exit,
    // and never released the parent's.
    const int childs = log.last_ud(child);
    ASSERT_GE(childs, 0);
    EXPECT_EQ(log.count("ibonl " + std::to_string(childs) + " 0", child), 1u);
    EXPECT_EQ(log.count("ibonl " + std::to_string(parents) + " 0", child), 0u);
    // The parent goes on with its own.
    EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id);
    EXPECT_EQ(log.last_ud(), parents);
}

TEST(LinuxGpib, ABenchReplacedReleasesItsDescriptors) {
    install({});
    const CallLog log;
    ASSERT_EQ(reply_to(supply, "*IDN?"), supply_id);
    const int ud = log.last_ud();
    install({});
    EXPECT_EQ(log.count("ibonl " + std::to_string(ud) + " 0"), 1u);
}

// A bench of a socket instrument and a linux-gpib one: the supply on a
// scripted peer, the meter behind board 0.
class SocketBesideTheBoard {
  public:
    SocketBesideTheBoard()
        : peer_([](int fd) {
              while (!read_until(fd, "\n").empty()) send_text(fd, "Benchrig,X,1\n");
          }) {
        install({{supply, "TCPIP::127.0.0.1::" + std::to_string(peer_.port()) + "::SOCKET"}});
    }

  private:
    FakePeer peer_;
};

// The board's instruments share one lock, as a Prologix controller's do,
// and the socket instrument beside them has its own: its query returns
// while a thread waits at the meter (which answers 150 ms after a query).
TEST(LinuxGpib, OneBoardsInstrumentsShareItsLockAndAnotherLinkIsReachedMeanwhile) {
    const SocketBesideTheBoard bench;
    {
        benchrig::LockedFamily<benchrig::GpibBus> gpib = benchrig::process_bench().lock_gpib();
        benchrig::ForkSafeMutex* board = gpib.backend.transfer_lock(meter);
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(gpib.backend.transfer_lock(load), board);
        EXPECT_NE(gpib.backend.transfer_lock(supply), board);
        EXPECT_NE(gpib.backend.transfer_lock(supply), nullptr);
    }
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    ASSERT_EQ(reply_to(supply, "*IDN?"), "Benchrig,X,1");
    std::atomic<bool> meter_done{false};
    std::string meter_reply;
    std::thread waiting([&] {
        meter_reply = reply_to(meter, "*IDN?");
        meter_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string supply_reply;
    const long long took = elapsed_ms([&] { supply_reply = reply_to(supply, "*IDN?"); });
    const bool before_the_meter = !meter_done;
    waiting.join();
    EXPECT_EQ(supply_reply, "Benchrig,X,1");
    EXPECT_EQ(meter_reply, meter_id);
    EXPECT_TRUE(before_the_meter) << "the socket's query waited for the board's";
    EXPECT_LT(took, 100);
}

// Without the library, or with one that lacks a function: one line, every
// transfer to the board's instruments unreachable at once, and the socket
// instrument of the same bench answering.
void expect_board_refused(const std::string& line) {
    const SocketBesideTheBoard bench;
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    const std::string said = printed([] {
        for (int call = 0; call < 3; ++call) {
            Reply reply;
            EXPECT_LT(elapsed_ms([&] { reply = query(meter, "*IDN?"); }), slack_ms);
            EXPECT_EQ(reply.result, BENCHRIG_E_UNREACHABLE);
            EXPECT_EQ(write(load, "*CLS"), BENCHRIG_E_UNREACHABLE);
            EXPECT_EQ(reply_to(supply, "*IDN?"), "Benchrig,X,1");
        }
    });
    EXPECT_EQ(said, "benchrig: gpib: resources: 22, 9 at GPIB0::INTFC: " + line +
                        "; nothing more is sent to it; transfers fail with "
                        "BENCHRIG_E_UNREACHABLE (-13)\n");
}

constexpr std::string_view how_to_get_it =
    "linux-gpib is not packaged in Debian: build and install it from its sources "
    "(linux-gpib-user and linux-gpib-kernel), load the kernel module of the board, run "
    "gpib_config and join the gpib group, as docs/real-instruments.md (GPIB cards) says";

TEST(LinuxGpibMissing, IsSaidOnceAndTheOtherTransportsWork) {
    expect_board_refused(
        "cannot load libgpib.so.0 (libgpib.so.0: cannot open shared object file: "
        "No such file or directory); " +
        std::string(how_to_get_it));
}

TEST(LinuxGpibIncomplete, IsRefusedNamingWhatItLacks) {
    const char* directory = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(directory, nullptr);
    expect_board_refused("cannot load libgpib.so.0 (" + std::string(directory) +
                         "/libgpib.so.0 has no ThreadIbcntl, which the library calls: it is no "
                         "linux-gpib library, or one too old); " +
                         std::string(how_to_get_it));
}

}  // namespace
}  // namespace benchrig_test
