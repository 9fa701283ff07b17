// The served serial instruments (benchrig-serve --asrl, in this process) as
// a serial client sees them: a line that passes bytes as they are, messages
// ended by the instrument's input terminator however they are split, each
// reply ending in its output terminator; and the line settings a client
// makes, as the served side reads them with tcgetattr.
#include "served_lines.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assembly/build_bench.hpp"
#include "bench_file/default_bench.hpp"
#include "line_settings.hpp"

namespace {

using benchrig_test::described;
using benchrig_test::line_settings;
using benchrig_test::LineSettings;
using benchrig_test::pty_line;
using benchrig_test::ServedLines;

// A client's end of a line, opened as serial clients open one.
class Client {
  public:
    explicit Client(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What arrives until `count` bytes are there or 2 s have passed.
    std::string receive(std::size_t count) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Whatever else arrives within `ms`.
    std::string more(int ms) const {
        std::string got;
        pollfd entry{fd_, POLLIN, 0};
        while (::poll(&entry, 1, ms) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

  private:
    int fd_;
};

const std::string supply_id = "Benchrig,PS-3005,SIM0001,1.0";

TEST(ServedLines, ReadyLinesNameEachInstrumentsResource) {
    ServedLines lines(benchrig::default_bench());
    EXPECT_NE(lines.ready().find("asrl: supply (GPIB 5) on /dev/pts/"), std::string::npos);
    EXPECT_NE(lines.ready().find(": ASRL" + lines.link("supply") + "::INSTR\n"), std::string::npos)
        << lines.ready();
    EXPECT_NE(lines.ready().find(": ASRL" + lines.link("meter") + "::INSTR"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(lines.link("meter")));
}

TEST(ServedLines, AClientThatSetsNothingGetsARawLineWithoutEcho) {
    ServedLines lines(benchrig::default_bench());
    Client client(lines.link("supply"));
    ASSERT_GE(client.fd(), 0);
    const auto settings = line_settings(client.fd());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->raw);
    // A CR in a message and a bare LF in a reply pass untranslated.
    client.send("*IDN?\n");
    EXPECT_EQ(client.receive(supply_id.size() + 1), supply_id + "\n");
    EXPECT_EQ(client.more(100), "");
}

TEST(ServedLines, MessagesEndAtTheInputTerminatorHoweverTheyAreSplit) {
    benchrig::BenchModel model = benchrig::default_bench();
    model.instruments[0].model.input_terminator = "\r\n";
    model.instruments[0].model.output_terminator = "\r";
    ServedLines lines(std::move(model));
    Client client(lines.link("supply"));
    // Half a message: no reply until its terminator comes, itself split.
    client.send("*ID");
    client.send("N?\r");
    EXPECT_EQ(client.more(150), "");
    client.send("\n");
    EXPECT_EQ(client.receive(supply_id.size() + 1), supply_id + "\r");
    // Two messages in one write: two replies, in order.
    client.send("VOLT 1.5\r\nVOLT?\r\n*OPC?\r\n");
    const std::string both = "1.500000E+00\r1\r";
    EXPECT_EQ(client.receive(both.size()), both);
    // A LF alone is no terminator of this instrument.
    client.send("*IDN?\n");
    EXPECT_EQ(client.more(150), "");
}

TEST(ServedLines, AClientMayCloseTheLineAndOpenItAgain) {
    ServedLines lines(benchrig::default_bench());
    {
        Client first(lines.link("supply"));
        first.send("VOLT 4.2\n");
    }
    Client second(lines.link("supply"));
    second.send("VOLT?\n");
    EXPECT_EQ(second.receive(13), "4.200000E+00\n");
}

// A client that holds the line alone (TIOCEXCL, as the library's serial
// transport does) keeps others out while it has it; once it closes the
// line, the next client opens it, though the served side keeps the pty
// open (an exclusive hold is the terminal's, and would outlast the client).
TEST(ServedLines, ALineAClientHeldAloneIsFreeOnceItClosesIt) {
    ServedLines lines(benchrig::default_bench());
    const std::string path = lines.link("supply");
    ASSERT_EQ(::chmod(std::filesystem::path(path).parent_path().c_str(), 0755), 0);
    char device[128] = {};
    ASSERT_GT(::readlink(path.c_str(), device, sizeof device - 1), 0);
    ASSERT_EQ(::chmod(device, 0666), 0);
    // What a process of another user gets opening the line: 0, or errno.
    const auto opened_by_another = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(90);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        Client holder(path);
        ASSERT_EQ(::ioctl(holder.fd(), TIOCEXCL), 0);
        EXPECT_EQ(opened_by_another(), EBUSY);
    }
    // The served side lets the line go as soon as it sees the close.
    int result = -1;
    for (int tries = 0; tries < 100 && (result = opened_by_another()) != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, 0) << "the line stayed held after its client closed it";
}

struct SettingsCase {
    speed_t speed;
    tcflag_t cflag_on;
    tcflag_t iflag_on;
    LineSettings read;  // what the served side reads
};

TEST(ServedLines, TheServedSideReadsTheSettingsAClientMade) {
    // Parity enable and 7-bit characters are asked for in some rows: a pty
    // drops both, which the served side shows.
    const std::vector<SettingsCase> cases{
        {B9600, 0, 0, pty_line(9600, 1, false, false, false, false)},
        {B115200, CSTOPB, 0, pty_line(115200, 2, false, false, false, false)},
        {B19200, PARENB | PARODD, 0, pty_line(19200, 1, true, false, false, false)},
        {B38400, PARENB | PARODD | CMSPAR, 0, pty_line(38400, 1, true, true, false, false)},
        {B57600, PARENB | CS7, 0, pty_line(57600, 1, false, false, false, false)},
        {B4800, CRTSCTS, 0, pty_line(4800, 1, false, false, true, false)},
        {B2400, 0, IXON | IXOFF, pty_line(2400, 1, false, false, false, true)},
    };
    ServedLines lines(benchrig::default_bench());
    for (const SettingsCase& c : cases) {
        Client client(lines.link("meter"));
        termios t{};
        ASSERT_EQ(::tcgetattr(client.fd(), &t), 0);
        // The line keeps what the last client set, as a serial port does:
        // each client sets every setting it cares about.
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, c.speed);
        t.c_cflag &= ~(CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CSIZE);
        t.c_cflag |= (c.cflag_on & CSIZE) != 0 ? 0 : CS8;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cflag |= c.cflag_on;
        t.c_iflag |= c.iflag_on;
        ASSERT_EQ(::tcsetattr(client.fd(), TCSANOW, &t), 0);
        for (const auto& read :
             {line_settings(lines.served_side("meter")), line_settings(lines.link("meter"))}) {
            ASSERT_TRUE(read);
            EXPECT_EQ(described(*read), described(c.read));
        }
    }
    EXPECT_EQ(lines.served_side("nobody"), -1);
}

TEST(ServedLines, ANameThatCannotNameAFileIsRefused) {
    benchrig::BenchModel model = benchrig::default_bench();
    model.instruments[0].name = "a/b";
    for (benchrig::Connection& connection : model.connections) connection.from_instrument = "a/b";
    EXPECT_THROW(ServedLines lines(std::move(model)), std::runtime_error);
}

}  // namespace
