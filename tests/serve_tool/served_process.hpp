// A benchrig-serve of this build (or the one BENCHRIG_SERVE names) running the services a test
// names, with its ready lines read (bounded wait) and its stderr kept on a pipe the test reads
// lines from; stopped with SIGTERM and reaped in the destructor (SIGKILL when it has not gone
// within 5 s), whatever the test did.
#ifndef BENCHRIG_TESTS_SERVE_TOOL_SERVED_PROCESS_HPP
#define BENCHRIG_TESTS_SERVE_TOOL_SERVED_PROCESS_HPP

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace benchrig_test {

using Clock = std::chrono::steady_clock;

// Appends what `fd` has until `buffer` holds a line or `deadline` passes;
// gives the first line (without its "\n") and takes it off `buffer`.
inline std::optional<std::string> next_line(int fd, std::string& buffer,
                                            Clock::time_point deadline) {
    while (buffer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char bytes[4096];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got <= 0) return std::nullopt;
        buffer.append(bytes, static_cast<std::size_t>(got));
    }
    const std::size_t end = buffer.find('\n');
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
}

class ServedProcess {
  public:
    // Runs benchrig-serve with `arguments` and waits for `ready_lines` lines
    // on its stdout; throws with what it printed when they do not come
    // within 10 s.
    ServedProcess(const std::vector<std::string>& arguments, std::size_t ready_lines) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const char* program = std::getenv("BENCHRIG_SERVE");
        std::vector<std::string> args{program != nullptr ? program : BENCHRIG_SERVE_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) {
            pid_ = -1;
            close_pipes();
            throw std::runtime_error("cannot start benchrig-serve");
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (lines.size() < ready_lines) {
            std::optional<std::string> line = next_line(out_, out_buffer_, deadline);
            if (!line) {
                std::string said;
                while (auto more = stderr_line(std::chrono::milliseconds(100)))
                    said += *more + "\n";
                stop();
                throw std::runtime_error("benchrig-serve did not get ready; stderr: " + said);
            }
            lines.push_back(std::move(*line));
        }
    }
    ServedProcess(const ServedProcess&) = delete;
    ServedProcess& operator=(const ServedProcess&) = delete;
    ~ServedProcess() {
        stop();
        close_pipes();
    }

    // The next line it writes on stderr within `wait`.
    std::optional<std::string> stderr_line(std::chrono::milliseconds wait) {
        return next_line(err_, err_buffer_, Clock::now() + wait);
    }

    // Its exit status after SIGTERM, or -1 when it had to be killed.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

    std::vector<std::string> lines;  // the ready lines

  private:
    void close_pipes() {
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
        out_ = err_ = -1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_buffer_;
    std::string err_buffer_;
};

}  // namespace benchrig_test

#endif
