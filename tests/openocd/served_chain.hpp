// What the tests of the openocd back end against the real OpenOCD stand on:
// a short temporary directory for their sockets, and a benchrig-serve of
// this build serving a bench file's simulated chain over remote_bitbang on
// a unix socket there. The server is started in the constructor (bounded
// wait for its ready line), ended and reaped in the destructor, whatever the
// test did.
#ifndef BENCHRIG_TESTS_OPENOCD_SERVED_CHAIN_HPP
#define BENCHRIG_TESTS_OPENOCD_SERVED_CHAIN_HPP

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace benchrig_test {

// A directory of its own under /tmp, removed with its object: short enough
// for a unix socket's path (108 bytes) wherever the build tree lies.
class ShortTemporaryDirectory {
  public:
    ShortTemporaryDirectory() {
        std::string pattern = "/tmp/benchrig-oo-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ShortTemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ShortTemporaryDirectory(const ShortTemporaryDirectory&) = delete;
    ShortTemporaryDirectory& operator=(const ShortTemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class ServedChain {
  public:
    // Serves `bench_file` (the built-in bench when empty) on `socket_path`.
    ServedChain(const std::string& bench_file, std::string socket_path)
        : socket_path_(std::move(socket_path)) {
        start(bench_file);
    }
    ServedChain(const ServedChain&) = delete;
    ServedChain& operator=(const ServedChain&) = delete;
    ~ServedChain() { stop(); }

    const std::string& socket_path() const { return socket_path_; }

    // Ends the server at once, as a peer that dies does.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void start(const std::string& bench_file) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> args{BENCHRIG_SERVE_PROGRAM};
        if (!bench_file.empty()) {
            args.emplace_back("--bench");
            args.push_back(bench_file);
        }
        args.push_back("--remote-bitbang=" + socket_path_);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start benchrig-serve");
        }
        // Its ready line, within a bounded time.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        if (line.find("remote_bitbang: listening on " + socket_path_) == std::string::npos) {
            stop();
            throw std::runtime_error("benchrig-serve did not get ready: " + line);
        }
    }

  private:
    std::string socket_path_;
    pid_t pid_ = -1;
};

}  // namespace benchrig_test

#endif
