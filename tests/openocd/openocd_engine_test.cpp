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
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A TCP port on loopback that nothing listens on now.
int unused_port() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The TCP addresses process `pid` listens on ("127.0.0.1:6666"), from its
// descriptors' sockets in /proc/net/tcp and tcp6.
std::vector<std::string> listening_on(pid_t pid) {
    std::set<std::string> sockets;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state != "0A" || !sockets.contains(inode)) continue;  // 0A: LISTEN
            const auto colon = local.find(':');
            const int port = std::stoi(local.substr(colon + 1), nullptr, 16);
            std::string host = local.substr(0, colon);
            if (host.size() == 8) {
                const unsigned long ip = std::stoul(host, nullptr, 16);  // in network order
                host = std::to_string(ip & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) + "." +
                       std::to_string((ip >> 16) & 0xFF) + "." + std::to_string(ip >> 24);
            } else {
                host = "[" + host + "]";
            }
            found.push_back(host + ":" + std::to_string(port));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The remote_bitbang adapter on the served chain, as a config file.
std::string adapter_config(const ServedChain& served) {
    return "adapter driver remote_bitbang\nremote_bitbang host " + served.socket_path() +
           "\nremote_bitbang port 0\n";
}

// The built-in bench's chain as a board's config declares it, with a
// target on one TAP.
std::string default_chain_taps() {
    std::ifstream in(repo_file("tests/openocd/default_chain_taps.cfg"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Settings whose configs are the adapter's and `board` (written to a file
// of its own), with no commands.
OpenocdSettings with_board(OpenocdSettings settings, const ServedChain& served, const fs::path& dir,
                           std::string_view board) {
    write_file(dir / "adapter.cfg", adapter_config(served));
    write_file(dir / "board.cfg", std::string(board));
    settings.configs = {(dir / "adapter.cfg").string(), (dir / "board.cfg").string()};
    settings.commands.clear();
    return settings;
}

TEST_F(OpenocdEngine, ConfigsThatDeclareTheChainsTapsDriveItAsTheSimulationDoes) {
    BenchModel model = default_bench();
    model.run_on_simulation();
    Bench reference = build_bench(model);
    ServedChain served("", socket());
    std::optional<OpenocdChain> chain;
    chain.emplace(model.jtag, with_board(settings_for(served), served, dir_, default_chain_taps()));
    const JtagOutcome reset = chain->reset();
    ASSERT_EQ(reset.result, BENCHRIG_OK) << reset.scan_out;
    const auto set_aside = std::find_if(reset.log.begin(), reset.log.end(), [](const auto& line) {
        return line.find("the configs' TAPs gl3.tap, px24.tap, mcu7.tap checked and set aside") !=
               std::string::npos;
    });
    EXPECT_NE(set_aside, reset.log.end()) << reset.log.back();
    std::size_t index = 0;
    for (const Call& call : calls_for(model.jtag)) {
        ASSERT_EQ(run(*chain, call), run(*reference.jtag.backend, call)) << "call " << index;
        ++index;
    }
    // The SVF route resets the chain inside each IR scan, and OpenOCD
    // enables the configs' TAPs again at every reset.
    OpenocdSettings svf = with_board(settings_for(served), served, dir_, default_chain_taps());
    svf.ir_scan_out = IrScanOut::svf;
    chain.reset();
    chain.emplace(model.jtag, svf);
    for (const Call& call : std::vector<Call>{Reset{}, Scan{ScanPath::instruction, ones(12)},
                                              Scan{ScanPath::data, zeros(8)}, SetPin{11, 1},
                                              GetPin{1}, Reset{}, Scan{ScanPath::data, zeros(65)}})
        EXPECT_EQ(run(*chain, call), run(*reference.jtag.backend, call));
}

TEST_F(OpenocdEngine, DeclaredTapsThatDisagreeWithTheBenchAreRefused) {
    const std::string heading =
        "benchrig: jtag: openocd: the TAPs OpenOCD's config declares do not match the bench "
        "file's chain: ";
    const std::string tail =
        "; nothing is driven on the chain; JTAG calls fail with "
        "BENCHRIG_E_UNREACHABLE (-13)\n";
    struct Case {
        std::string taps;
        std::string expected;
    };
    const Case cases[] = {
        {"jtag newtap gl3 tap -irlen 3\njtag newtap px24 tap -irlen 6\n"
         "jtag newtap mcu7 tap -irlen 4\n",
         "TAP px24.tap has -irlen 6 where the bench file's BR-PX24 has ir_length 5"},
        {"jtag newtap px24 tap -irlen 5\njtag newtap mcu7 tap -irlen 4\n",
         "it declares 2 TAPs (TDO end first: px24.tap, mcu7.tap) where the bench file's chain "
         "has 3 devices (TDI end first: BR-MCU7, BR-PX24, BR-GL3)"},
        {"jtag newtap mcu7 tap -irlen 4\njtag newtap px24 tap -irlen 5\n"
         "jtag newtap gl3 tap -irlen 3\n",
         "it declares them TDI end first, and OpenOCD takes the first TAP declared to be the one "
         "nearest TDO: declare them the other way round"},
        {"jtag newtap gl3 tap -irlen 3 -expected-id 0x0000000f -ircapture 0x5 -irmask 0x7\n"
         "jtag newtap px24 tap -irlen 5 -expected-id 0x31024587 -expected-id 0x41024587\n"
         "jtag newtap mcu7 tap -irlen 4 -ignore-version -expected-id 0xf4d3716b\n",
         "TAP gl3.tap expects IDCODE 0x0000000F where the bench file's BR-GL3 has none (reset "
         "selects BYPASS); TAP gl3.tap expects its IR to capture 0x05 under mask 0x07 where the "
         "bench file's BR-GL3 captures 001; TAP px24.tap expects IDCODE 0x31024587 or 0x41024587 "
         "where the bench "
         "file's BR-PX24 has 0x21024587"},
    };
    for (const Case& c : cases) {
        ServedChain served("", socket());
        OpenocdChain chain(default_bench().jtag,
                           with_board(settings_for(served), served, dir_, c.taps));
        testing::internal::CaptureStderr();
        const JtagOutcome reset = chain.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), heading + c.expected + tail) << c.taps;
        EXPECT_EQ(reset.result, BENCHRIG_E_UNREACHABLE);
        EXPECT_EQ(run(chain, SetPin{11, 1}), std::to_string(BENCHRIG_E_UNREACHABLE));
    }
}

// A config's tcl_port, telnet_port and gdb_port are used, every server on
// 127.0.0.1; what would open them to other machines, leave the library no
// Tcl port or serve on OpenOCD's stdin is refused before anything opens,
// in one line naming where it was asked.
TEST_F(OpenocdEngine, ServerSettingsOfAConfigAreUsedOnLoopbackOrRefused) {
    const int tcl = unused_port(), telnet = unused_port();
    const std::string tcl_at = "127.0.0.1:" + std::to_string(tcl);
    struct Case {
        std::string board;
        std::vector<std::string> commands;
        std::vector<std::string> listening;  // with the start accepted
        std::string refused;                 // else: the line, after the board's path
    };
    const std::string drop =
        ": drop that line; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)\n";
    const Case cases[] = {
        {"tcl_port " + std::to_string(tcl) + "\n", {}, {tcl_at}, ""},
        {"bindto localhost\ntelnet_port " + std::to_string(telnet) + "\ngdb_port disabled\n",
         {},
         {},
         ""},
        {"# opened to the network\nbindto 0.0.0.0\n",
         {},
         {},
         ":2: bindto 0.0.0.0 would open OpenOCD's ports, and the chain with them, to other "
         "machines (the library binds them to 127.0.0.1)"},
        {"proc servers {} {\n    tcl_port disabled\n}\nservers\ngdb_port pipe\n",
         {},
         {},
         ":2: tcl_port disabled leaves the library no Tcl port on 127.0.0.1 to reach OpenOCD by "
         "(give a port from 1 to 65535): drop that line; BOARD:5: gdb_port pipe would serve on "
         "OpenOCD's stdin, which the library gives /dev/null, and so end OpenOCD at once"},
        {"", {"bindto 192.0.2.1"}, {}, ""},
    };
    for (const Case& c : cases) {
        ServedChain served("", socket());
        OpenocdSettings settings = with_board(settings_for(served), served, dir_, c.board);
        settings.commands = c.commands;
        OpenocdChain chain(default_bench().jtag, settings);
        testing::internal::CaptureStderr();
        const JtagOutcome reset = chain.reset();
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string board = (dir_ / "board.cfg").string();
        if (!c.commands.empty()) {
            EXPECT_EQ(printed,
                      "benchrig: jtag: openocd: backends.jtag.commands[0]: bindto 192.0.2.1 "
                      "would open OpenOCD's ports, and the chain with them, to other machines "
                      "(the library binds them to 127.0.0.1)" +
                          drop);
            continue;
        }
        if (!c.refused.empty()) {
            std::string expected = "benchrig: jtag: openocd: " + board + c.refused + drop;
            if (const auto at = expected.find("BOARD"); at != std::string::npos)
                expected.replace(at, 5, board);
            EXPECT_EQ(printed, expected);
            EXPECT_EQ(reset.result, BENCHRIG_E_UNREACHABLE);
            continue;
        }
        ASSERT_EQ(reset.result, BENCHRIG_OK) << printed;
        const pid_t pid = started_with(reset, "(pid ");
        const int port = started_with(reset, "Tcl port ");
        std::vector<std::string> expected = c.listening;
        if (expected.empty()) expected.push_back("127.0.0.1:" + std::to_string(port));
        if (c.board.find("telnet_port") != std::string::npos)
            expected.push_back("127.0.0.1:" + std::to_string(telnet));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listening_on(pid), expected) << c.board;
    }
}

TEST_F(OpenocdEngine, AStartThatFailsSaysWhyInOpenocdsOwnWords) {
    const int nobody = unused_port();
    struct Case {
        std::vector<std::string> configs;
        std::vector<std::string> commands;
        std::string why;  // what the line says after "it exited with status 1 "
    };
    const Case cases[] = {
        {{"benchrig-no-such.cfg"}, {}, "(Can't find benchrig-no-such.cfg)"},
        {{},
         {"adapter driver benchrig_no_such"},
         "(The specified debug interface was not found (benchrig_no_such))"},
        {{},
         {"adapter driver remote_bitbang", "remote_bitbang host 127.0.0.1",
          "remote_bitbang port " + std::to_string(nobody)},
         "(connecting to 127.0.0.1:" + std::to_string(nobody) +
             ": Error on socket 'Failed to connect': errno==9, message: Bad file descriptor.)"},
        {{},
         {"adapter driver remote_bitbang", "remote_bitbang host " + socket(),
          "remote_bitbang port 0"},
         "(connecting to unix socket " + socket() +
             ": Error on socket 'connect': errno==2, message: No such file or directory.)"},
    };
    for (const Case& c : cases) {
        OpenocdSettings settings;
        settings.configs = c.configs;
        settings.commands = c.commands;
        settings.log = (dir_ / "openocd.log").string();
        OpenocdChain chain(default_bench().jtag, settings);
        testing::internal::CaptureStderr();
        const JtagOutcome outcome = chain.reset();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome.result, BENCHRIG_E_UNREACHABLE);
        EXPECT_EQ(printed,
                  "benchrig: jtag: openocd: openocd did not start: it exited with status "
                  "1 " +
                      c.why + "; see log " + settings.log +
                      "; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)\n");
    }
}

// A device whose Capture-IR loads 0101 (its BSDL file says so): an IR scan
// shorter than the path leaves that pattern behind the bits shifted in,
// and the SVF route, which loads what the scan leaves once more, loads it.
TEST_F(OpenocdEngine, AShortIrScanLeavesTheDevicesOwnCaptureBehindItsBits) {
    write_file(dir_ / "capture.bsd",
               "entity capture_0101 is\n"
               "  generic (PHYSICAL_PIN_MAP : string := \"DIP\");\n"
               "  port (TDI, TMS, TCK : in bit; TDO : out bit; A : in bit);\n"
               "  use STD_1149_1_2001.all;\n"
               "  attribute PIN_MAP of capture_0101 : entity is PHYSICAL_PIN_MAP;\n"
               "  constant DIP : PIN_MAP_STRING := \"TDI:1, TMS:2, TCK:3, TDO:4, A:5\";\n"
               "  attribute INSTRUCTION_LENGTH of capture_0101 : entity is 4;\n"
               "  attribute INSTRUCTION_OPCODE of capture_0101 : entity is\n"
               "    \"EXTEST (0000), SAMPLE (0001), IDCODE (1000), BYPASS (1111)\";\n"
               "  attribute INSTRUCTION_CAPTURE of capture_0101 : entity is \"0101\";\n"
               "  attribute IDCODE_REGISTER of capture_0101 : entity is\n"
               "    \"0001\" & \"0010001101000101\" & \"01100111111\" & \"1\";\n"
               "  attribute BOUNDARY_LENGTH of capture_0101 : entity is 1;\n"
               "  attribute BOUNDARY_REGISTER of capture_0101 : entity is\n"
               "    \"0 (BC_1, A, input, X)\";\n"
               "end capture_0101;\n");
    const std::string text = "version: 1\njtag:\n  chain:\n    - name: D\n      bsdl: " +
                             (dir_ / "capture.bsd").string() + "\n  board: {pin_device: D}\n";
    write_file(dir_ / "capture.yaml", text);
    const ParsedBench parsed = parse_bench(text, "capture.yaml");
    ASSERT_TRUE(parsed.model) << parsed.diagnostics.front().text();
    const JtagModel& model = parsed.model->jtag;
    ServedChain served((dir_ / "capture.yaml").string(), socket());
    OpenocdSettings settings = settings_for(served);
    settings.ir_scan_out = IrScanOut::svf;
    OpenocdChain chain(model, settings);
    sim::SimulatedJtagChain reference(model);
    // After "1" the IR holds 1010 (BYPASS), not 1000 (IDCODE).
    for (const Call& call : std::vector<Call>{
             Reset{}, Scan{ScanPath::instruction, "1"}, Scan{ScanPath::data, zeros(8)}, GetPin{5},
             Scan{ScanPath::instruction, "11"}, Scan{ScanPath::data, zeros(8)}})
        EXPECT_EQ(run(chain, call), run(reference, call));
}

// The library's bench file and the chain served disagree: the line names
// each device's IDCODE read and expected, and what the chain looks like.
TEST_F(OpenocdEngine, AChainThatDiffersFromTheBenchIsDescribed) {
    const JtagModel served_chain = default_bench().jtag;
    JtagModel reversed = served_chain;
    std::reverse(reversed.chain.begin(), reversed.chain.end());
    JtagModel longer_ir = served_chain;
    JtagDeviceModel& expander = longer_ir.chain[1];
    expander.ir_length = 6;
    for (InstructionModel& instruction : expander.instructions)
        instruction.opcode.insert(0, 1,
                                  instruction.action == InstructionAction::bypass ? '1' : '0');
    JtagModel shorter = served_chain;
    shorter.chain.pop_back();
    struct Case {
        const JtagModel& model;
        std::string verdict;
    };
    const Case cases[] = {
        {reversed,
         "BR-GL3 reads 0x14D3716B (expected no IDCODE), BR-PX24 reads 0x21024587 (as expected), "
         "BR-MCU7 reads no IDCODE (expected 0x14D3716B): the devices read in reverse order"},
        {longer_ir,
         "the IDCODEs are as expected, but BR-PX24's instruction register reads 5 bits long (it "
         "captures 00001), the bench file gives ir_length 6"},
        {shorter,
         "a device more than the bench file lists: one without an IDCODE at the TDO end, "
         "after BR-PX24"},
    };
    for (const Case& c : cases) {
        ServedChain served("", socket());
        OpenocdChain chain(c.model, settings_for(served));
        testing::internal::CaptureStderr();
        const JtagOutcome reset = chain.reset();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reset.result, BENCHRIG_E_UNREACHABLE);
        EXPECT_NE(printed.find("does not read as the bench file describes it: after reset, from "
                               "TDI to TDO, "),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find(c.verdict), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace benchrig::openocd
