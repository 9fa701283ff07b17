// The serial transport against a peer the project did not write: an SCPI
// responder on a TCP port (a few lines of Python, below) bridged to a pty
// by socat, `socat PTY,link=LINE,raw,echo=0 TCP:127.0.0.1:PORT`, as a
// serial instrument behind a terminal server would be. Queries, a setting,
// a reply that never comes or comes late, and socat ending in the middle
// of a session (its pty goes) and starting again. Needs Debian's socat and
// python3; skipped without them, except under CI.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench_file/default_bench.hpp"
#include "fake_peer.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

extern char** environ;

namespace benchrig_test {
namespace {

// The peer: prints its port, then serves one connection at a time until its
// standard input closes (the test has gone) or 60 s pass without a
// connection. *IDN?, VOLT and VOLT? as an instrument has them; SILENT?
// gets no reply, LATE? one after 300 ms.
constexpr const char* responder = R"(
import select, socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print(server.getsockname()[1], flush=True)
volts = "0"
while True:
    ready = select.select([server, sys.stdin], [], [], 60)[0]
    if server not in ready:
        sys.exit(0)
    client = server.accept()[0]
    pending = b""
    while True:
        ready = select.select([client, sys.stdin], [], [], 60)[0]
        if sys.stdin in ready or not ready:
            sys.exit(0)
        data = client.recv(4096)
        if not data:
            break
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            words = line.decode().split()
            if words == ["*IDN?"]:
                client.sendall(b"Indep,SCPI-1,0042,0.1\n")
            elif len(words) == 2 and words[0] == "VOLT":
                volts = words[1]
            elif words == ["VOLT?"]:
                client.sendall(volts.encode() + b"\n")
            elif words == ["LATE?"]:
                time.sleep(0.3)
                client.sendall(b"late\n")
    client.close()
)";

// A program the test runs, ended (SIGTERM, then SIGKILL after 2 s) with it.
class Spawned {
  public:
    // Runs `argv`; with `read_line`, reads its first line of output (at most
    // 5 s), and keeps a pipe to its standard input, which it may watch for
    // the test's end.
    Spawned(std::vector<std::string> argv, bool read_line) {
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int out[2] = {-1, -1};
        int in[2] = {-1, -1};
        if (read_line) {
            if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        }
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) pid_ = -1;
        if (!read_line) return;
        ::close(out[1]);
        ::close(in[0]);
        to_it_ = in[1];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (line_.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd entry{out[0], POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[64];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            line_.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
    }
    ~Spawned() { stop(); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& line() const { return line_; }
    void stop() {
        if (to_it_ >= 0) ::close(to_it_);
        to_it_ = -1;
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int wait = 0; wait < 200; ++wait) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int to_it_ = -1;
    std::string line_;
};

std::string found(const char* program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + program;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

class IndependentPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        socat_ = found("socat");
        if (socat_.empty() || ::access("/usr/bin/python3", X_OK) != 0) {
            if (std::getenv("CI") != nullptr) FAIL() << "socat or /usr/bin/python3 is missing";
            GTEST_SKIP() << "socat or /usr/bin/python3 is not installed";
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "benchrig-socat-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        peer_ = std::make_unique<Spawned>(
            std::vector<std::string>{"/usr/bin/python3", "-c", responder}, true);
        ASSERT_FALSE(peer_->line().empty()) << "the responder did not start";
        port_ = std::stoi(peer_->line());
        ASSERT_TRUE(start_socat());
        benchrig::BenchModel model = resources_bench();
        auto& gpib = model.backend(benchrig::Family::gpib);
        gpib.settings.path = "backends.gpib";
        gpib.settings.values["connect_timeout_ms"] = 1000LL;
        model.instruments[0].resource = resource();
        model.instruments[1].resource =
            "TCPIP::127.0.0.1::" + std::to_string(closed_port()) + "::SOCKET";
        benchrig::process_bench() = benchrig::build_bench(model);
        benchrig::library_settings().reset();
        ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    }
    void TearDown() override {
        benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
        socat_run_.reset();
        peer_.reset();
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }

    std::string link() const { return (directory_ / "line").string(); }
    std::string resource() const { return "ASRL" + link() + "::INSTR"; }

    // socat, with its pty at the link (waited for, at most 5 s).
    bool start_socat() {
        socat_run_ = std::make_unique<Spawned>(
            std::vector<std::string>{socat_, "PTY,link=" + link() + ",raw,echo=0",
                                     "TCP:127.0.0.1:" + std::to_string(port_)},
            false);
        for (int wait = 0; wait < 500 && !std::filesystem::exists(link()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(link());
    }
    // Ends socat: its pty, and the link, go.
    void stop_socat() {
        socat_run_->stop();
        for (int wait = 0; wait < 200 && std::filesystem::is_symlink(link()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::string socat_;
    std::filesystem::path directory_;
    std::unique_ptr<Spawned> peer_;
    std::unique_ptr<Spawned> socat_run_;
    int port_ = 0;
};

TEST_F(IndependentPeer, QueriesASettingAndRepliesThatAreLateOrNeverCome) {
    const std::string said = printed([] {
        EXPECT_EQ(reply_to(supply, "*IDN?"), "Indep,SCPI-1,0042,0.1");
        EXPECT_EQ(write(supply, "VOLT 1.25"), 9);
        EXPECT_EQ(reply_to(supply, "VOLT?"), "1.25");
        ASSERT_EQ(set_gpib_timeout(100), BENCHRIG_OK);
        for (const char* first : {"SILENT?", "LATE?"}) {
            SCOPED_TRACE(first);
            EXPECT_EQ(query(supply, first).result, BENCHRIG_E_TIMEOUT);
            EXPECT_EQ(reply_to(supply, "*IDN?"), "Indep,SCPI-1,0042,0.1");
        }
    });
    EXPECT_EQ(said, "");
}

// socat ends while a query waits for its reply: the query fails at once
// with one line; the calls while it is gone fail quietly; once socat runs
// again, the next call opens its new pty and goes on.
TEST_F(IndependentPeer, SocatEndingIsOneLineAndItsNewPtyIsOpenedAgain) {
    ASSERT_EQ(reply_to(supply, "*IDN?"), "Indep,SCPI-1,0042,0.1");
    ASSERT_EQ(set_gpib_timeout(3000), BENCHRIG_OK);
    Reply cut;
    long long cut_ms = 0;
    std::string said = printed([&] {
        std::thread ending([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop_socat();
        });
        cut_ms = elapsed_ms([&] { cut = query(supply, "SILENT?"); });
        ending.join();
        for (int call = 0; call < 5; ++call)
            EXPECT_EQ(query(supply, "*IDN?").result, BENCHRIG_E_UNREACHABLE);
    });
    EXPECT_EQ(cut.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_LT(cut_ms, 3000);
    EXPECT_EQ(said, "benchrig: gpib: resources: 5 at " + resource() +
                        ": the line went away (the device hung up); transfers fail with "
                        "BENCHRIG_E_UNREACHABLE (-13) until it answers\n");
    ASSERT_TRUE(start_socat());
    said = printed([] { EXPECT_EQ(reply_to(supply, "*IDN?"), "Indep,SCPI-1,0042,0.1"); });
    EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace benchrig_test
