// The serial transport (ASRL resources) through the library's entry points,
// against instruments the tests play on ptys: what goes out on the line,
// replies however they come, and every fault: no such device, no
// permission, a line another program holds, a line that goes away in the
// middle of a session and comes back, an instrument that never answers or
// answers late, one that sends without end. Each fault is said once on
// stderr; no call waits past its bound.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench_file/default_bench.hpp"
#include "debug_capture.hpp"
#include "fake_line.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {
namespace {

using benchrig::BenchModel;
using benchrig::SerialLineModel;

const std::string prefix = "benchrig: gpib: resources: 5 at ";
const std::string until_back =
    "; transfers fail with BENCHRIG_E_UNREACHABLE (-13) until it answers\n";

// The default bench with the supply at the serial resource `resource`
// (`edit` changes it further), the meter on a socket at `meter_port` (one
// where nothing listens unless given) and a connect time of 500 ms, in
// place of the process's bench.
void install_serial(const std::string& resource,
                    const std::function<void(benchrig::Placement&)>& edit = {},
                    std::uint16_t meter_port = closed_port()) {
    BenchModel model = resources_bench();
    auto& gpib = model.backend(benchrig::Family::gpib);
    gpib.settings.path = "backends.gpib";
    gpib.settings.values["connect_timeout_ms"] = 500LL;
    model.instruments[0].resource = resource;
    if (edit) edit(model.instruments[0]);
    model.instruments[1].resource = "TCPIP::127.0.0.1::" + std::to_string(meter_port) + "::SOCKET";
    benchrig::process_bench() = benchrig::build_bench(model);
    benchrig::library_settings().reset();
}

// The process's bench back on the simulation: the serial line is let go.
void uninstall() { benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench()); }

// Runs `body` in a child process that has given up root, as a user outside
// the line's group is: its exit status and what it printed on stderr. The
// child's first GPIB call builds the bench again, as after every fork, and
// opens the line as that user.
struct ChildRun {
    int status = -1;
    std::string printed;
};

ChildRun as_nobody(const std::function<int()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        ::dup2(ends[1], 2);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    ::close(ends[1]);
    ChildRun run;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        run.printed.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

TEST(GpibSerial, AQueryGoesOutTerminatedAndItsReplyIsReadHoweverItComes) {
    std::atomic<int> asked{0};
    FakeLine line([&](int master, int stop) {
        while (true) {
            const std::string got = line_read_until(master, stop, "\r\n", 5000);
            if (got.empty()) return;
            ++asked;
            line_send(master, "Bench");
            line_pause(stop, 20);
            line_send(master, "rig,X,");
            line_pause(stop, 20);
            line_send(master, "1\r");
        }
    });
    const auto terminators = [](benchrig::Placement& supply) {
        supply.model.input_terminator = "\r\n";
        supply.model.output_terminator = "\r";
    };
    install_serial(line.resource(), terminators);
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    Reply reply;
    const std::string debug =
        printed_with_debug(set_debug_gpib, 1, [&] { reply = query(supply, "*IDN?"); });
    EXPECT_EQ(reply.text, "Benchrig,X,1");
    EXPECT_EQ(debug,
              "gpib: write 5 \"*IDN?\" (5 bytes)\n"
              "gpib: write 5 via " +
                  line.resource() +
                  "\n"
                  "gpib: read 5 -> \"Benchrig,X,1\" (12 bytes)\n"
                  "gpib: read 5 via " +
                  line.resource() + "\n");
    // With a query delay, the reply is read no sooner than that after its
    // message went out.
    install_serial(line.resource(), [&](benchrig::Placement& supply) {
        terminators(supply);
        supply.serial = SerialLineModel{.query_delay_ms = 150};
    });
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    const long long took = elapsed_ms([&] { reply = query(supply, "*IDN?"); });
    EXPECT_EQ(reply.text, "Benchrig,X,1");
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 150 + slack_ms);
    EXPECT_EQ(asked.load(), 2);
    uninstall();
}

// A line that cannot be opened is one line on stderr however often it is
// called, and each call fails at once with BENCHRIG_E_UNREACHABLE.
TEST(GpibSerial, ALineThatCannotBeOpenedFailsAtOnceWithOneLine) {
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("benchrig-asrl-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directory(directory);
    const std::string file = directory + "/plain";
    std::ofstream(file) << "not a terminal\n";
    struct Case {
        std::string device;
        std::string cause;
    };
    const Case cases[] = {
        {directory + "/ttyUSB9",
         "cannot open " + directory + "/ttyUSB9: no such file or directory"},
        {file, file + " is no serial device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        install_serial("ASRL" + c.device + "::INSTR");
        std::string said;
        const long long took = elapsed_ms([&] {
            said = printed([] {
                for (int call = 0; call < 20; ++call) {
                    EXPECT_EQ(query(supply, "*IDN?").result, BENCHRIG_E_UNREACHABLE);
                    EXPECT_EQ(write(supply, ""), BENCHRIG_E_UNREACHABLE);
                }
            });
        });
        EXPECT_EQ(said, prefix + "ASRL" + c.device + "::INSTR: " + c.cause + until_back);
        EXPECT_LT(took, slack_ms);
    }
    std::filesystem::remove_all(directory);
    uninstall();
}

// A user outside the line's group is told which group to join.
TEST(GpibSerial, NoPermissionNamesTheDialoutGroup) {
    if (::getgrnam("dialout") == nullptr) GTEST_SKIP() << "no dialout group here";
    // Serving until unplugged: a finished thread left unjoined at a fork is
    // one ThreadSanitizer reports in the child.
    FakeLine line([](int, int stop) { line_pause(stop, 10000); });
    ASSERT_EQ(::chown(line.device().c_str(), 0, ::getgrnam("dialout")->gr_gid), 0);
    ASSERT_EQ(::chmod(line.device().c_str(), 0660), 0);
    // The link's directory is only root's: let the child through it.
    ASSERT_EQ(::chmod(std::filesystem::path(line.path()).parent_path().c_str(), 0755), 0);
    const std::string resource = line.resource();
    install_serial(resource);
    const ChildRun run = as_nobody([&] {
        const bool refused = query(supply, "*IDN?").result == BENCHRIG_E_UNREACHABLE &&
                             write(supply, "X") == BENCHRIG_E_UNREACHABLE;
        return refused ? 0 : 1;
    });
    uninstall();
    EXPECT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(run.printed, prefix + resource + ": cannot open " + line.path() +
                               ": permission denied; add the user to the dialout group (sudo "
                               "adduser $USER dialout) and log in again" +
                               until_back);
}

// While the library has the line, nobody else opens it (root aside); the
// library lets it go when its bench goes.
TEST(GpibSerial, TheLineIsHeldAloneWhileTheLibraryHasIt) {
    FakeLine line(answering([](const std::string&) { return "ok\n"; }));
    ASSERT_EQ(::chmod(line.device().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(std::filesystem::path(line.path()).parent_path().c_str(), 0755), 0);
    install_serial(line.resource());
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    ASSERT_EQ(reply_to(supply, "A?"), "ok");
    const std::string path = line.path();
    const auto open_it = [&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd >= 0 ? 0 : errno == EBUSY ? 16 : 1;
    };
    EXPECT_EQ(as_nobody(open_it).status, 16) << "another process opened the held line";
    const ChildRun library =
        as_nobody([&] { return query(supply, "A?").result == BENCHRIG_E_UNREACHABLE ? 0 : 1; });
    EXPECT_EQ(library.status, 0);
    EXPECT_EQ(library.printed, prefix + "ASRL" + path + "::INSTR: cannot open " + path +
                                   ": device or resource busy (another program holds the line)" +
                                   until_back);
    uninstall();
    EXPECT_EQ(as_nobody(open_it).status, 0) << "the line was not let go";
}

// The line goes away while a query waits for its reply: that query fails
// at once with one line; while it is away every call fails quietly; once
// it is back the next call opens it again and works; going away again is
// said again.
TEST(GpibSerial, ALineThatGoesAwayIsOneLineAndIsOpenedAgainWhenItIsBack) {
    std::atomic<bool> asked{false};
    FakeLine line([&](int master, int stop) {
        if (line_read_until(master, stop, "\n", 5000).empty()) return;
        asked = true;
        line_pause(stop, 5000);  // answers nothing until unplugged
    });
    install_serial(line.resource());
    ASSERT_EQ(set_gpib_timeout(3000), BENCHRIG_OK);
    Reply cut;
    long long cut_ms = 0;
    std::string said = printed([&] {
        std::thread unplugging([&] {
            if (wait_until_set(asked)) line.unplug();
        });
        cut_ms = elapsed_ms([&] { cut = query(supply, "SLOW?"); });
        unplugging.join();
    });
    EXPECT_EQ(cut.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_LT(cut_ms, 3000) << "the read waited out its timeout on a line that had gone";
    EXPECT_EQ(said,
              prefix + line.resource() + ": the line went away (the device hung up)" + until_back);
    EXPECT_EQ(printed([] {
                  for (int call = 0; call < 10; ++call)
                      EXPECT_EQ(query(supply, "X?").result, BENCHRIG_E_UNREACHABLE);
              }),
              "");

    line.plug(answering([](const std::string& message) { return "back " + message + "\n"; }));
    EXPECT_EQ(printed([] { EXPECT_EQ(reply_to(supply, "X?"), "back X?"); }), "");
    // Gone between calls: the next write finds it.
    line.unplug();
    said = printed([] { EXPECT_EQ(write(supply, "Y"), BENCHRIG_E_UNREACHABLE); });
    EXPECT_EQ(said,
              prefix + line.resource() + ": the line went away (input/output error)" + until_back);
    uninstall();
}

// No reply in time is a timeout, not a fault; the reply that comes too late
// for its read (within the connect time) never reaches the next query,
// which gets its own, and waits only until that reply has come; after an
// instrument that never answers, it waits the connect time.
TEST(GpibSerial, ALateOrMissingReplyNeverReachesTheNextQuery) {
    FakeLine line(answering([](const std::string& message) -> std::string {
        if (message == "LATE?") {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return "late\n";
        }
        if (message == "NEVER?") return "";
        return "own " + message + "\n";
    }));
    install_serial(line.resource());
    ASSERT_EQ(set_gpib_timeout(100), BENCHRIG_OK);
    std::string said = printed([&] {
        // The late reply comes 150 ms after its read gave up.
        for (const auto& [first, wait_ms] : {std::pair{"LATE?", 150}, std::pair{"NEVER?", 500}}) {
            SCOPED_TRACE(first);
            Reply reply;
            long long took = elapsed_ms([&] { reply = query(supply, first); });
            EXPECT_EQ(reply.result, BENCHRIG_E_TIMEOUT);
            EXPECT_GE(took, 100);
            EXPECT_LT(took, 100 + slack_ms);
            took = elapsed_ms([&] { reply = query(supply, "NEXT?"); });
            EXPECT_EQ(reply.text, "own NEXT?");
            EXPECT_GE(took, wait_ms - 20);
            EXPECT_LT(took, wait_ms + slack_ms);
        }
    });
    EXPECT_EQ(said, "");
    // A read after one that gave up still takes the late reply.
    ASSERT_EQ(write(supply, "LATE?"), 5);
    EXPECT_EQ(read(supply).result, BENCHRIG_E_TIMEOUT);
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    EXPECT_EQ(read(supply).text, "late");
    uninstall();
}

// An instrument that sends without end holds no call past its timeout
// and fills no memory: each read hands on at most a reply's worth, and
// once it stops, a query gets its own reply again.
TEST(GpibSerial, AnInstrumentThatSendsWithoutEndIsBounded) {
    std::atomic<bool> flooding{true};
    FakeLine line([&](int master, int stop) {
        // Sends while it may, dropping what it is sent meanwhile, for 4 s
        // at most; then, once what came meanwhile is dropped, answers.
        const std::string flood(4096, 'x');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (flooding && std::chrono::steady_clock::now() < until) {
            pollfd entries[2] = {{master, POLLIN | POLLOUT, 0}, {stop, POLLIN, 0}};
            if (::poll(entries, 2, 100) < 0 || entries[1].revents != 0) return;
            char dropped[4096];
            if (entries[0].revents & POLLIN) static_cast<void>(::read(master, dropped, 4096));
            if (entries[0].revents & POLLOUT) line_send(master, flood);
        }
        line_pause(stop, 100);
        ::tcflush(master, TCIFLUSH);
        answering([](const std::string& message) { return "own " + message + "\n"; })(master, stop);
    });
    ::fcntl(line.master(), F_SETFL, ::fcntl(line.master(), F_GETFL) | O_NONBLOCK);
    install_serial(line.resource());
    ASSERT_EQ(set_gpib_timeout(200), BENCHRIG_OK);
    for (int call = 0; call < 5; ++call) {
        Reply reply;
        const long long took = elapsed_ms([&] { reply = query(supply, "A?"); });
        EXPECT_EQ(reply.text.size(), BENCHRIG_GPIB_REPLY_CAPACITY - 1);
        EXPECT_LT(took, 2 * 200 + slack_ms);
    }
    flooding = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reply_to(supply, "B?"), "own B?");
    uninstall();
}

// A serial instrument that takes its time over a query holds up no query
// of an instrument on another link (the meter, on a socket), made from
// another thread meanwhile: that one returns first.
TEST(GpibSerial, ASlowSerialInstrumentHoldsUpNoOtherInstrument) {
    std::atomic<bool> asked{false};
    std::atomic<bool> meter_done{false};
    FakeLine line([&](int master, int stop) {
        if (line_read_until(master, stop, "\n", 5000).empty()) return;
        asked = true;
        for (int wait = 0; wait < 300 && !meter_done && line_pause(stop, 10); ++wait) {
        }
        line_send(master, "slow\n");
    });
    FakePeer fast(answering_every_line("fast\n"));
    install_serial(line.resource(), {}, fast.port());
    ASSERT_EQ(set_gpib_timeout(5000), BENCHRIG_OK);
    Reply slow;
    std::atomic<bool> slow_done{false};
    std::thread waiting([&] {
        slow = query(supply, "SLOW?");
        slow_done = true;
    });
    ASSERT_TRUE(wait_until_set(asked));
    Reply quick;
    const long long took = elapsed_ms([&] { quick = query(meter, "FAST?"); });
    const bool first = !slow_done;
    meter_done = true;
    waiting.join();
    EXPECT_EQ(quick.text, "fast");
    EXPECT_TRUE(first) << "the meter's query waited for the serial instrument's";
    EXPECT_LT(took, 1000);
    EXPECT_EQ(slow.text, "slow");
    uninstall();
}

}  // namespace
}  // namespace benchrig_test
