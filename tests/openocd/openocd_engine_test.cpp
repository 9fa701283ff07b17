// The openocd back end against the real OpenOCD, whose remote_bitbang
// adapter drives the simulated chain that benchrig-serve serves: every scan
// and pin call gives exactly what the in-process simulation of the same
// bench gives, and the ways OpenOCD fails are each an error result and one
// stderr line, with OpenOCD started again at the next call and no process
// left behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "backends/openocd/openocd_chain.hpp"
#include "backends/simulation/simulated_jtag_chain.hpp"
#include "bench/bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "served_chain.hpp"

namespace benchrig::openocd {
namespace {

namespace fs = std::filesystem;
using benchrig_test::ServedChain;
using benchrig_test::ShortTemporaryDirectory;

std::string repo_file(const std::string& relative) {
    return std::string(BENCHRIG_SOURCE_DIR) + "/" + relative;
}

BenchModel bench_of(const std::string& file) {
    if (file.empty()) return default_bench();
    ParsedBench parsed = load_bench_file(repo_file(file));
    if (!parsed.model) throw std::runtime_error("cannot load " + file);
    return *parsed.model;
}

// The child processes of this test still there, zombies among them.
std::vector<std::string> children() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        long ppid = 0;
        if (!(stat >> pid >> name >> state >> ppid)) continue;
        if (ppid == ::getpid()) found.push_back(pid + " " + name + " " + state);
    }
    return found;
}

class OpenocdEngine : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(children(), std::vector<std::string>{}) << "a process outlived its test";
    }

    OpenocdSettings settings_for(const ServedChain& served) const {
        OpenocdSettings settings;
        settings.commands = {"adapter driver remote_bitbang",
                             "remote_bitbang host " + served.socket_path(),
                             "remote_bitbang port 0"};
        settings.log = (dir_ / "openocd.log").string();
        settings.timeout = std::chrono::milliseconds(3000);
        return settings;
    }
    std::string socket() const { return (dir_ / "chain.sock").string(); }

    ShortTemporaryDirectory temporary_;
    const fs::path& dir_ = temporary_.path();
};

// One call of the chain, by what it is.
struct Scan {
    ScanPath path;
    std::string bits;
};
struct SetPin {
    unsigned pin;
    int level;
};
struct GetPin {
    unsigned pin;
};
struct Reset {};
using Call = std::variant<Scan, SetPin, GetPin, Reset>;

std::string run(JtagChain& chain, const Call& call) {
    if (const auto* scan = std::get_if<Scan>(&call)) {
        const JtagOutcome outcome = chain.scan(scan->path, scan->bits);
        return std::to_string(outcome.result) + " " + outcome.scan_out;
    }
    if (const auto* set = std::get_if<SetPin>(&call))
        return std::to_string(chain.set_pin(set->pin, set->level).result);
    if (const auto* get = std::get_if<GetPin>(&call)) {
        const int prepared = chain.prepare_pin_read(get->pin).result;
        return std::to_string(prepared < 0 ? prepared : chain.read_pin(get->pin).result);
    }
    return std::to_string(chain.reset().result);
}

std::string ones(std::size_t n) { return std::string(n, '1'); }
std::string zeros(std::size_t n) { return std::string(n, '0'); }

// The number after `label` in the line of `outcome` that says OpenOCD
// started ("openocd: started /usr/bin/openocd (pid 4711), Tcl port 40123,
// ..."); 0 when there is none.
int started_with(const JtagOutcome& outcome, std::string_view label) {
    for (const std::string& line : outcome.log) {
        if (!line.starts_with("openocd: started ")) continue;
        const auto at = line.find(label);
        if (at != std::string::npos) return std::stoi(line.substr(at + label.size()));
    }
    return 0;
}

// Calls on every pin of the pin device, each level, and raw scans of
// every kind between them.
std::vector<Call> calls_for(const JtagModel& model) {
    std::size_t ir = 0, dr = 0;
    for (const JtagDeviceModel& device : model.chain) {
        ir += static_cast<std::size_t>(device.ir_length);
        dr += device.idcode ? 32 : 1;
    }
    std::vector<Call> calls{
        Scan{ScanPath::data, zeros(dr)},  // the IDCODEs at power-on
        Reset{},
        Scan{ScanPath::data, ones(dr + 8)},                  // IDCODEs and the ones behind them
        Scan{ScanPath::instruction, ones(ir)},               // IR capture, every device in BYPASS
        Scan{ScanPath::data, "0000000" + std::string("1")},  // the bypass delay
        Scan{ScanPath::instruction, "1" + ones(ir + 5)},     // longer than the path
        Scan{ScanPath::instruction, "10"},                   // shorter than the path
        Scan{ScanPath::instruction, ones(ir)},
        Scan{ScanPath::data, zeros(1007)},
        Reset{},
    };
    const JtagDeviceModel* device = nullptr;
    for (const JtagDeviceModel& d : model.chain) {
        if (d.name == model.board.pin_device) device = &d;
    }
    for (const BoundaryCellModel& cell : device->boundary) {
        if (!cell.pin_number) continue;
        for (int level : {1, 0, 1}) {
            calls.push_back(SetPin{*cell.pin_number, level});
            for (const BoundaryCellModel& other : device->boundary) {
                if (other.pin_number) calls.push_back(GetPin{*other.pin_number});
            }
        }
    }
    calls.push_back(GetPin{999});
    calls.push_back(SetPin{999, 1});
    calls.push_back(Scan{ScanPath::data, zeros(dr)});  // a raw scan after pin calls
    calls.push_back(Reset{});
    calls.push_back(Scan{ScanPath::data, zeros(dr)});
    return calls;
}

class SameAsSimulation : public OpenocdEngine, public ::testing::WithParamInterface<const char*> {};

TEST_P(SameAsSimulation, EveryScanAndPinCallGivesWhatTheSimulationGives) {
    const std::string file = GetParam();
    BenchModel model = bench_of(file);
    // The reference is the in-process simulation of the whole bench, with
    // whatever the board has wired to its ports, as benchrig-serve runs it.
    model.run_on_simulation();
    Bench reference = build_bench(model);
    ServedChain served(file.empty() ? "" : repo_file(file), socket());
    OpenocdChain chain(model.jtag, settings_for(served));
    std::size_t index = 0;
    for (const Call& call : calls_for(model.jtag)) {
        const std::string expected = run(*reference.jtag.backend, call);
        ASSERT_EQ(run(chain, call), expected) << "call " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Benches, SameAsSimulation,
                         ::testing::Values("", "examples/benches/board_bring_up.yaml",
                                           "examples/benches/power_characterisation.yaml"));

TEST_F(OpenocdEngine, TheSvfRouteReadsIrScansAsTheIrshiftRouteDoes) {
    const BenchModel model = default_bench();
    ServedChain served("", socket());
    OpenocdSettings settings = settings_for(served);
    settings.ir_scan_out = IrScanOut::svf;
    OpenocdChain chain(model.jtag, settings);
    sim::SimulatedJtagChain reference(model.jtag);
    for (const Call& call : std::vector<Call>{
             Scan{ScanPath::instruction, ones(12)}, Scan{ScanPath::data, "00000001"},
             Scan{ScanPath::instruction, "011000110111"}, Scan{ScanPath::data, zeros(65)},
             Scan{ScanPath::instruction, ones(20)}, SetPin{11, 1}, GetPin{1}}) {
        EXPECT_EQ(run(chain, call), run(reference, call));
    }
}

TEST_F(OpenocdEngine, IrScansAreRefusedWhenNoScanOutIsToBeHad) {
    ServedChain served("", socket());
    OpenocdSettings settings = settings_for(served);
    settings.ir_scan_out = IrScanOut::none;
    OpenocdChain chain(default_bench().jtag, settings);
    const JtagOutcome outcome = chain.scan(ScanPath::instruction, ones(12));
    EXPECT_EQ(outcome.result, BENCHRIG_E_NOT_IMPLEMENTED);
    EXPECT_NE(outcome.scan_out.find("no IR scan-out"), std::string::npos) << outcome.scan_out;
    EXPECT_EQ(run(chain, SetPin{11, 1}), "0");  // the pins need none
    EXPECT_EQ(run(chain, GetPin{1}), "1");
}

TEST_F(OpenocdEngine, TheClockOfAnAdapterThatCannotSetItIsRefusedAsNotImplemented) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    EXPECT_EQ(chain.set_clock(1000000).result, BENCHRIG_E_NOT_IMPLEMENTED);
    EXPECT_EQ(chain.set_clock(999).result, BENCHRIG_E_BAD_ARGUMENT);  // 0 kHz would be adaptive
}

TEST_F(OpenocdEngine, NoOpenocdOnPathFailsEveryCallWithOneLine) {
    ServedChain served("", socket());
    OpenocdSettings settings = settings_for(served);
    settings.program = "benchrig-no-such-openocd";
    OpenocdChain chain(default_bench().jtag, settings);
    testing::internal::CaptureStderr();
    const JtagOutcome first = chain.scan(ScanPath::data, zeros(65));
    const JtagOutcome second = chain.reset();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(second.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(first.scan_out,
              "openocd: cannot start openocd (benchrig-no-such-openocd not found on PATH)");
    EXPECT_EQ(printed,
              "benchrig: jtag: openocd: cannot start openocd (benchrig-no-such-openocd not found "
              "on PATH); JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)\n");
}

TEST_F(OpenocdEngine, APeerThatDiesIsNoticedAndOpenocdIsStartedAgainOnceItIsBack) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    ASSERT_EQ(run(chain, SetPin{11, 1}), "0");
    served.stop();
    testing::internal::CaptureStderr();
    const std::string lost = run(chain, GetPin{1});
    const JtagOutcome again = chain.scan(ScanPath::data, zeros(65));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost, std::to_string(BENCHRIG_E_UNREACHABLE));
    EXPECT_EQ(again.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_NE(printed.find("benchrig: jtag: openocd: openocd lost its adapter remote_bitbang"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("benchrig: jtag: openocd: openocd did not start"), std::string::npos)
        << printed;
    served.start("");
    const JtagOutcome back = chain.scan(ScanPath::data, zeros(65));
    EXPECT_EQ(back.result, 65) << back.scan_out;
    EXPECT_EQ(back.scan_out.substr(0, 32), "00010100110100110111000101101011");
    // The pins are driven as they were set once EXTEST is loaded again.
    EXPECT_EQ(run(chain, GetPin{1}), "1");
}

TEST_F(OpenocdEngine, AResetAfterThePeerDiedIsNoSuccess) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    ASSERT_EQ(chain.reset().result, BENCHRIG_OK);
    served.stop();
    testing::internal::CaptureStderr();
    const JtagOutcome reset = chain.reset();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reset.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_NE(printed.find("openocd lost its adapter remote_bitbang"), std::string::npos)
        << printed;
}

TEST_F(OpenocdEngine, AnOpenocdKilledIsStartedAgainAtTheNextCall) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    const JtagOutcome first = chain.reset();
    ASSERT_EQ(first.result, BENCHRIG_OK);
    const pid_t pid = started_with(first, "(pid ");
    ASSERT_GT(pid, 0) << first.log.front();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    testing::internal::CaptureStderr();
    JtagOutcome after;
    // Until the kill is seen the call may find OpenOCD gone under it; then
    // a new one answers.
    for (int tries = 0; tries < 2; ++tries) {
        after = chain.scan(ScanPath::data, zeros(65));
        if (after.result == 65) break;
        EXPECT_EQ(after.result, BENCHRIG_E_UNREACHABLE);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after.result, 65) << after.scan_out;
    EXPECT_NE(printed.find("benchrig: jtag: openocd: openocd was killed by"), std::string::npos)
        << printed;
}

// A call's bound is its own: the wait for a reply, and the end of an OpenOCD
// that gave none, fit in timeout_ms (and the moment a kill takes).
TEST_F(OpenocdEngine, AStoppedOpenocdIsGivenUpWithinTheCallsTimeout) {
    using namespace std::chrono;
    ServedChain served("", socket());
    OpenocdSettings settings = settings_for(served);
    settings.timeout = milliseconds(1000);
    OpenocdChain chain(default_bench().jtag, settings);
    const JtagOutcome first = chain.reset();
    ASSERT_EQ(first.result, BENCHRIG_OK);
    const pid_t pid = started_with(first, "(pid ");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    testing::internal::CaptureStderr();
    const auto begun = steady_clock::now();
    const JtagOutcome stopped = chain.scan(ScanPath::data, zeros(65));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - begun);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stopped.result, BENCHRIG_E_UNREACHABLE);
    // The slack is the kill's and the scheduler's, not a second wait.
    constexpr milliseconds slack(100);
    EXPECT_GE(took, settings.timeout);
    EXPECT_LE(took, settings.timeout + slack);
    EXPECT_EQ(printed,
              "benchrig: jtag: openocd: openocd did not answer within 1000 ms; openocd is "
              "started again at the next call\n");
    // TearDown finds the stopped OpenOCD ended and reaped.
}

// OpenOCD writes what other Tcl clients make it log (and whatever a config
// logs) while no call of the library runs: its output is drained meanwhile,
// so it never stops on a full pipe, and the next call is answered.
TEST_F(OpenocdEngine, OutputBetweenCallsIsDrainedIntoTheBoundedLog) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    const JtagOutcome first = chain.reset();
    ASSERT_EQ(first.result, BENCHRIG_OK);
    const int port = started_with(first, "Tcl port ");
    ASSERT_GT(port, 0);
    // A second client on the port the debug line names: 100 echoes of 2000
    // bytes each, 200 kB of OpenOCD's output, more than a pipe holds.
    const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    constexpr int echoes = 100;
    const std::string echo = "echo " + std::string(2000, 'x') + "\x1a";
    for (int i = 0; i < echoes; ++i)
        ASSERT_EQ(::send(client.get(), echo.data(), echo.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(echo.size()));
    // Each echo is answered once OpenOCD has written its line.
    int answered = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answered < echoes && std::chrono::steady_clock::now() < until) {
        pollfd ready{client.get(), POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answered += static_cast<int>(std::count(buffer, buffer + got, '\x1a'));
    }
    EXPECT_EQ(answered, echoes) << "OpenOCD stopped on its output between calls";
    const JtagOutcome next = chain.scan(ScanPath::data, zeros(65));
    EXPECT_EQ(next.result, 65) << next.scan_out;
    // The drain writes what it took into the log a moment after.
    const auto log = dir_ / "openocd.log";
    while (fs::file_size(log) < echoes * 2000u && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(fs::file_size(log), echoes * 2000u);
}

// A child of the script that starts an OpenOCD of its own ends only its
// own when it exits: the engines it inherited are its parent's.
TEST_F(OpenocdEngine, AForkedChildThatStartsAnOpenocdLeavesItsParentsAlone) {
    ServedChain served("", socket());
    OpenocdChain chain(default_bench().jtag, settings_for(served));
    ASSERT_EQ(chain.reset().result, BENCHRIG_OK);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its engine is a program that exits at once; its chain lives on, as
        // the bench does, and the exit handlers run.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        OpenocdSettings settings = settings_for(served);
        settings.program = "/bin/false";
        settings.log = (dir_ / "child.log").string();
        static_cast<void>(
            std::make_unique<OpenocdChain>(default_bench().jtag, settings).release()->reset());
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(chain.scan(ScanPath::data, zeros(65)).result, 65);
}

TEST_F(OpenocdEngine, OpenocdIsEndedAndReapedWithItsChain) {
    ServedChain served("", socket());
    {
        OpenocdChain chain(default_bench().jtag, settings_for(served));
        ASSERT_EQ(chain.reset().result, BENCHRIG_OK);
        EXPECT_EQ(children().size(), 2u);  // benchrig-serve and OpenOCD
    }
    served.stop();
    // TearDown finds no child left, zombie or running.
}

TEST_F(OpenocdEngine, AStartThatFailsSaysWhyFromOpenocdsOwnOutput) {
    OpenocdSettings settings;
    settings.commands = {"adapter driver remote_bitbang", "remote_bitbang host " + socket(),
                         "remote_bitbang port 0"};  // nothing listens there
    settings.log = (dir_ / "openocd.log").string();
    OpenocdChain chain(default_bench().jtag, settings);
    testing::internal::CaptureStderr();
    const JtagOutcome outcome = chain.reset();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_NE(
        printed.find("benchrig: jtag: openocd: openocd did not start: it exited with status 1"),
        std::string::npos)
        << printed;
    EXPECT_NE(printed.find("see log " + settings.log), std::string::npos) << printed;
}

}  // namespace
}  // namespace benchrig::openocd
