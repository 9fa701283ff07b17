// The served serial instruments (benchrig-serve --asrl, in this process) as
// a serial client sees them: a line that passes bytes as they are, messages
// ended by the instrument's input terminator however they are split, each
// reply ending in its output terminator; and the line settings a client
// makes, as the served side reads them with tcgetattr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asrl_service.hpp"
#include "assembly/build_bench.hpp"
#include "bench_file/default_bench.hpp"
#include "line_settings.hpp"

namespace {

using benchrig_test::line_settings;
using benchrig_test::LineSettings;

class ServedLines {
  public:
    explicit ServedLines(benchrig::BenchModel model) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "benchrig-asrl-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        // A constructor that throws runs no destructor: the directory goes here.
        try {
            served_.model = std::move(model);
            served_.bench = benchrig::build_bench(served_.model);
            service_ = benchrig::serve::start_asrl_lines(served_, directory_.string(), ready_);
        } catch (...) {
            std::filesystem::remove_all(directory_);
            throw;
        }
    }
    ~ServedLines() {
        service_.reset();
        std::filesystem::remove_all(directory_);
    }
    std::string link(const std::string& name) const { return (directory_ / name).string(); }
    int served_side(const std::string& name) const { return service_->served_side(name); }
    const std::string& ready() const { return ready_; }

  private:
    std::filesystem::path directory_;
    benchrig::serve::Served served_;
    std::unique_ptr<benchrig::serve::AsrlService> service_;
    std::string ready_;
};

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

struct SettingsCase {
    speed_t speed;
    tcflag_t cflag_on;
    tcflag_t iflag_on;
    LineSettings read;  // what the served side reads
};

TEST(ServedLines, TheServedSideReadsTheSettingsAClientMade) {
    const auto expect = [](unsigned int baud, int stop_bits, bool odd, bool mark_or_space,
                           bool hardware, bool software) {
        LineSettings s;
        s.baud = baud;
        s.stop_bits = stop_bits;
        s.parity_odd = odd;
        s.mark_or_space = mark_or_space;
        s.hardware_flow = hardware;
        s.software_flow = software;
        s.raw = true;
        return s;
    };
    // Parity enable and 7-bit characters are asked for in some rows: a pty
    // drops both, which the served side shows.
    const std::vector<SettingsCase> cases{
        {B9600, 0, 0, expect(9600, 1, false, false, false, false)},
        {B115200, CSTOPB, 0, expect(115200, 2, false, false, false, false)},
        {B19200, PARENB | PARODD, 0, expect(19200, 1, true, false, false, false)},
        {B38400, PARENB | PARODD | CMSPAR, 0, expect(38400, 1, true, true, false, false)},
        {B57600, PARENB | CS7, 0, expect(57600, 1, false, false, false, false)},
        {B4800, CRTSCTS, 0, expect(4800, 1, false, false, true, false)},
        {B2400, 0, IXON | IXOFF, expect(2400, 1, false, false, false, true)},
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
            SCOPED_TRACE("baud " + std::to_string(c.read.baud));
            EXPECT_EQ(read->baud, c.read.baud);
            EXPECT_EQ(read->stop_bits, c.read.stop_bits);
            EXPECT_FALSE(read->parity_on);
            EXPECT_EQ(read->data_bits, 8);
            EXPECT_EQ(read->parity_odd, c.read.parity_odd);
            EXPECT_EQ(read->mark_or_space, c.read.mark_or_space);
            EXPECT_EQ(read->hardware_flow, c.read.hardware_flow);
            EXPECT_EQ(read->software_flow, c.read.software_flow);
            EXPECT_TRUE(read->raw);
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
