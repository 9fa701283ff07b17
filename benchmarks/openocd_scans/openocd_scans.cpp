// openocd_scans SERVE OPENOCD WORKDIR: JTAG scans and pin calls per second
// through the instrument library's openocd back end, beside a floor: a
// minimal Tcl RPC client sending the same commands to the same OpenOCD,
// which drives the same peer (benchrig-serve's simulated chain over
// remote_bitbang on a unix socket). The library reaches that OpenOCD by its
// `tcl` setting, so both paths share everything but the client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

// Measures call rates through the instrument library and through a bare socket client, and prints
// the ratio for each kind of operation. `main` starts the chain server, times it alone, then
// starts OpenOCD on the same unix socket and writes a bench file that points the library at
// OpenOCD's Tcl port. That file and `BENCHRIG_BENCH` are set before the first library call. Each
// row holds one closure per path, and both run in alternating batches whose medians are compared.
// Both child processes are killed and reaped at the end, also after an exception caught in `main`.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Takes `args` by value because `posix_spawnp` wants mutable `char*`; the pointers in `argv` point
// into these strings, which live until the call returns. The caller owns the returned pid and has
// to kill and reap it.
pid_t spawn(std::vector<std::string> args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file becomes descriptor 1 first and is then duplicated onto 2, so both streams end up in
    // `out`. In the reverse order stderr would still go to the parent's stdout.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads the whole file afresh on each call. A file that does not exist yet reads as empty, so
// polling may begin before the child has written anything.
bool file_has(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.find(text) != std::string::npos;
}

void wait_for(const std::string& path, const std::string& text) {
    // Up to 200 pauses of 10 ms, so about two seconds, before the last check below decides between
    // returning and throwing.
    for (int i = 0; i < 200 && !file_has(path, text); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!file_has(path, text)) throw std::runtime_error(path + " never said " + text);
}

// The floor: blocking send and receive, the command wrapped as the back
// end wraps it, nothing else.
class FloorClient {
  public:
    explicit FloorClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("floor: cannot connect");
        // Turns off Nagle's algorithm, so a small request leaves at once and adds no delay to the
        // measured round trip.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~FloorClient() { ::close(fd_); }
    // The returned reference is to `reply_`, which the next call overwrites. The text still
    // carries its leading R or E and the closing 0x1a byte.
    const std::string& call(const std::string& command) {
        // The byte 0x1a ends a message in both directions of OpenOCD's Tcl RPC. The command sits
        // inside Tcl braces, so its own braces must balance.
        request_ = "if {[catch {" + command + "} r]} {set r \"E$r\"} else {set r \"R$r\"}\x1a";
        ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL);
        reply_.clear();
        char buffer[4096];
        // TCP may deliver a reply in pieces, so reading goes on until the last byte is the
        // terminator. Testing only the last byte is enough because one request is outstanding at a
        // time.
        while (reply_.empty() || reply_.back() != '\x1a') {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) throw std::runtime_error("floor: connection lost");
            reply_.append(buffer, static_cast<std::size_t>(got));
        }
        return reply_;
    }

  private:
    int fd_ = -1;
    std::string request_, reply_;
};

// Turns a string of '0' and '1', most significant bit first, into a Tcl hex number. "10011" has 5
// bits and so 2 digits: the upper one holds only bit 4 and gives 1, the lower one reads 0011 and
// gives 3, hence 0x13.
std::string hex_of(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex = "0x";
    const std::size_t n = text.size();
    for (std::size_t d = (n + 3) / 4; d-- > 0;) {
        unsigned v = 0;
        for (std::size_t b = 4; b-- > 0;) {
            const std::size_t bit = d * 4 + b;
            // `bit < n` is tested first: it pads the top digit with zeros and keeps the unsigned
            // index `n - 1 - bit` from wrapping.
            v = v * 2 + (bit < n && text[n - 1 - bit] == '1');
        }
        hex += digits[v];
    }
    return hex;
}

// Operations per second of one batch of `count`.
double batch_rate(const std::function<void()>& operation, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) operation();
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's runs keep their order. The list must not be empty; with the
// 25 rounds used here the result is the 13th smallest value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How fast the served chain takes bits from a remote_bitbang client that
// sends them in batches as OpenOCD does: each bit a TCK low with TDI, a TDO
// read and a TCK high. Bits per second.
double peer_rate(const std::string& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most size - 1 characters go into the zeroed array, so the path stays NUL-terminated.
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("peer: cannot connect");
    constexpr int bits = 4096, rounds = 200;
    std::string batch;
    // Three bytes go out per bit but only the R is answered, so a batch of 12288 bytes brings back
    // 4096. All of them are awaited before the next batch is sent.
    for (int i = 0; i < bits; ++i) batch += "0R4";
    std::string replies(bits, '\0');
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        ::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < replies.size()) {
            const ssize_t n = ::recv(fd, replies.data() + got, replies.size() - got, 0);
            if (n <= 0) throw std::runtime_error("peer: connection lost");
            got += static_cast<std::size_t>(n);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::send(fd, "Q", 1, MSG_NOSIGNAL);
    ::close(fd);
    return bits * static_cast<double>(rounds) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: openocd_scans SERVE OPENOCD WORKDIR\n");
        return 2;
    }
    const std::string serve = argv[1], openocd = argv[2], work = argv[3];
    const std::string socket = work + "/chain.sock";
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t server = spawn({serve, "--remote-bitbang=" + socket}, work + "/serve.out");
    int status = 1;
    // Stays -1 until OpenOCD has started. The cleanup tests it because `kill` with pid -1 would
    // signal every process this user may signal.
    pid_t engine = -1;
    try {
        wait_for(work + "/serve.out", "listening on");
        // The peer alone first, while no OpenOCD holds it.
        const double peer_bits = peer_rate(socket);
        // Derived from the pid so that runs side by side usually differ: pid 12345 gives port
        // 46345.
        const int port = 46000 + static_cast<int>(::getpid() % 1000);
        // Port 0 makes OpenOCD take the host setting as a unix socket path. The chain is declared
        // as one tap with a 12-bit instruction register, so one `irscan` value covers all of it,
        // and the empty `jtag_init` keeps OpenOCD from examining the chain at startup.
        engine = spawn({openocd, "-c", "bindto 127.0.0.1", "-c", "telnet_port disabled", "-c",
                        "gdb_port disabled", "-c", "tcl_port " + std::to_string(port), "-c",
                        "adapter driver remote_bitbang", "-c", "remote_bitbang host " + socket,
                        "-c", "remote_bitbang port 0", "-c", "jtag newtap benchrig chain -irlen 12",
                        "-c", "proc jtag_init {} {}"},
                       "/dev/null");
        // OpenOCD's output goes to /dev/null, which leaves no text for `wait_for`; a fixed pause
        // gives it time to open its Tcl port.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string bench = work + "/bench.yaml";
        {
            std::ifstream in(std::string(BENCHRIG_SOURCE_DIR) +
                             "/bench_library/benches/default.yaml");
            // The enclosing block closes this stream, which flushes the file before the library is
            // called.
            std::ofstream out(bench);
            out << in.rdbuf()
                << "\nbackends:\n  jtag:\n    name: openocd\n    tcl: 127.0.0.1:" << port << "\n";
        }
        ::setenv("BENCHRIG_BENCH", bench.c_str(), 1);
        if (jtag_reset() != BENCHRIG_OK) throw std::runtime_error("the library's reset failed");
        FloorClient floor(port);
        floor.call("pathmove RESET; irscan benchrig.chain 0x637");

        char out[BENCHRIG_JTAG_SCAN_CAPACITY];
        const std::string in32(32, '0'), in1007(1007, '0');
        const std::string dr32 = "drscan benchrig.chain 32 " + hex_of(in32);
        const std::string dr1007 = "drscan benchrig.chain 1007 " + hex_of(in1007);
        // The pins with EXTEST loaded: each call one DR scan of the
        // 26-bit path (BYPASS, BR-PX24's 24 cells, BYPASS).
        VTXScanSetPin(11, 0);
        const std::string pins_low(26, '0');
        std::string pins_high = pins_low;
        // The string starts with the highest bit, so bit 9 (one BYPASS bit, then cell 8) is at
        // index 16, and `hex_of` gives 0x0000200.
        pins_high[26 - 1 - (1 + 8)] = '1';  // OUT0 is BR-PX24's cell 8
        const std::string pin_low = "drscan benchrig.chain 26 " + hex_of(pins_low);
        const std::string pin_high = "drscan benchrig.chain 26 " + hex_of(pins_high);
        signed char level = 0;
        // Shared by both closures of the set-pin row. A timed batch there has 400 calls, an even
        // number, so each batch starts from 0 and alternates 1, 0.
        int toggle = 0;

        struct Row {
            const char* name;
            // Scales the work: a timed batch is a tenth of it and the warm-up a twentieth, so 4000
            // means 400 calls per batch and 200 warm-up calls on each path.
            int count;
            std::function<void()> backend, floor;
            std::vector<double> backend_runs{}, floor_runs{};
        };
        std::vector<Row> rows{
            {"DR scan, 32 bits", 4000, [&] { jtag_scan_dr(32, in32.c_str(), out); },
             [&] { floor.call(dr32); }},
            {"DR scan, 1007 bits", 800, [&] { jtag_scan_dr(1007, in1007.c_str(), out); },
             [&] { floor.call(dr1007); }},
            {"VTXScanSetPin", 4000, [&] { VTXScanSetPin(11, toggle ^= 1); },
             [&] { floor.call((toggle ^= 1) ? pin_high : pin_low); }},
            {"VTXScanGetPin", 4000, [&] { VTXScanGetPin(1, &level); },
             [&] { floor.call(pin_low); }},
        };
        std::printf("%-20s %14s %14s %8s\n", "operation", "openocd /s", "floor /s", "x floor");
        bool met = true;
        for (Row& row : rows) {
            // The two paths take turns in short batches, so that the load
            // of the machine weighs on both alike; the medians are compared.
            if (row.name[0] == 'V') VTXScanSetPin(11, 0);                         // EXTEST loaded
            for (int i = 0; i < row.count / 20; ++i) row.backend(), row.floor();  // warm-up
            for (int round = 0; round < 25; ++round) {
                row.backend_runs.push_back(batch_rate(row.backend, row.count / 10));
                row.floor_runs.push_back(batch_rate(row.floor, row.count / 10));
            }
            const double b = median(row.backend_runs), f = median(row.floor_runs);
            const double ratio = b / f;
            // One row below 0.9 makes the whole verdict MISSED.
            met &= ratio >= 0.9;
            std::printf("%-20s %14.0f %14.0f %8.2f\n", row.name, b, f, ratio);
        }
        std::printf("goal: at least 0.90x the floor on every row: %s\n", met ? "met" : "MISSED");
        // `rows[1]` has to remain the 1007-bit row, since its floor median is multiplied by 1007:
        // 1000 scans per second would be 1.007 Mbit/s.
        std::printf(
            "the served chain alone takes %.1f Mbit/s from a remote_bitbang client; "
            "OpenOCD's 1007-bit scans above shift %.2f Mbit/s\n",
            peer_bits / 1e6,
            rows[1].floor_runs.empty() ? 0.0 : median(rows[1].floor_runs) * 1007 / 1e6);
        // Reached when every measurement has finished, so a missed goal still exits with 0; an
        // exception leaves the initial 1.
        status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "openocd_scans: %s\n", e.what());
    }
    if (engine > 0) {
        ::kill(engine, SIGKILL);
        ::waitpid(engine, nullptr, 0);
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return status;
}
