// A serial line for the tests of the serial transport: a pty whose master
// side plays the instrument, the test's `serve` running on it on a thread
// of its own, and whose other side the library opens through a symbolic
// link in a temporary directory (the line's path). unplug() closes the
// master, as an unplugged USB adapter goes: the library's side hangs up
// and the link goes; plug() brings a new pty to the same path. The line
// holds its other side open too, as benchrig-serve --asrl does. Every wait
// is bounded.
#ifndef BENCHRIG_TESTS_FAKE_LINE_HPP
#define BENCHRIG_TESTS_FAKE_LINE_HPP

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace benchrig_test {

class FakeLine {
  public:
    // `serve` gets the master side and returns when it is done; `stop`
    // (an eventfd) becomes readable when the line is unplugged.
    using Serve = std::function<void(int master, int stop)>;

    explicit FakeLine(Serve serve) {
        std::string pattern = (std::filesystem::temp_directory_path() / "benchrig-line-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        plug(std::move(serve));
    }
    ~FakeLine() {
        unplug();
        std::filesystem::remove_all(directory_);
    }
    FakeLine(const FakeLine&) = delete;
    FakeLine& operator=(const FakeLine&) = delete;

    // The line's path, a link to the pty's other side, and its resource.
    std::string path() const { return (directory_ / "line").string(); }
    std::string resource() const { return "ASRL" + path() + "::INSTR"; }
    // The pty's own name ("/dev/pts/7").
    const std::string& device() const { return device_; }
    int master() const { return master_; }

    // A new pty at the line's path, served by `serve`.
    void plug(Serve serve) {
        unplug();
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            throw std::runtime_error("cannot make a pty");
        device_ = name;
        // Held open, so that the master reads no end while the library has
        // not opened its side yet or has closed it; raw from the start, as a
        // serial line is, so that nothing is echoed before the library sets it.
        held_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (held_ < 0 || ::tcgetattr(held_, &raw) != 0) throw std::runtime_error("cannot open pty");
        ::cfmakeraw(&raw);
        ::tcsetattr(held_, TCSANOW, &raw);
        std::filesystem::remove(path());
        std::filesystem::create_symlink(device_, path());
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this, serve = std::move(serve)] { serve(master_, stop_); });
    }

    // Closes the master side and takes the link away.
    void unplug() {
        if (master_ < 0) return;
        const std::uint64_t one = 1;
        static_cast<void>(::write(stop_, &one, sizeof one));
        if (thread_.joinable()) thread_.join();
        ::close(master_);
        ::close(held_);
        ::close(stop_);
        master_ = -1;
        std::filesystem::remove(path());
    }

  private:
    std::filesystem::path directory_;
    std::string device_;
    int master_ = -1;
    int held_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

// Reads from the master side until `end` has come, `stop` is raised or
// `wait_ms` passed: what came.
inline std::string line_read_until(int master, int stop, std::string_view end, int wait_ms = 2000) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (text.find(end) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entries[2] = {{master, POLLIN, 0}, {stop, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(entries, 2, static_cast<int>(left.count())) <= 0 ||
            entries[1].revents != 0 || (entries[0].revents & POLLIN) == 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

inline void line_send(int master, std::string_view text) {
    static_cast<void>(::write(master, text.data(), text.size()));
}

// Sleeps `ms`, or less when `stop` is raised; false when it was.
inline bool line_pause(int stop, int ms) {
    pollfd entry{stop, POLLIN, 0};
    return ::poll(&entry, 1, ms) == 0;
}

// An instrument that answers each line it is sent with `reply(line)`
// (nothing for an empty reply), its lines ending in "\n".
inline FakeLine::Serve answering(std::function<std::string(const std::string&)> reply) {
    return [reply = std::move(reply)](int master, int stop) {
        std::string pending;
        while (true) {
            const std::size_t end = pending.find('\n');
            if (end == std::string::npos) {
                const std::string more = line_read_until(master, stop, "\n", 5000);
                if (more.empty()) return;
                pending += more;
                continue;
            }
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::string answer = reply(line);
            if (!answer.empty()) line_send(master, answer);
        }
    };
}

}  // namespace benchrig_test

#endif
