// benchrig-serve's remote_bitbang service spoken to byte by byte, as any
// remote_bitbang client does: TCK, TMS and TDI moves, TDO reads, TRST, the
// end of a session, and where it refuses to listen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "served_chain.hpp"

namespace {

namespace fs = std::filesystem;
using benchrig_test::ServedChain;

// The default chain's data path after reset: BR-MCU7's and BR-PX24's
// IDCODEs and BR-GL3's bypass bit, TDI end on the left.
constexpr std::string_view idcodes =
    "00010100110100110111000101101011"
    "00100001000000100100010110000111"
    "0";

class Client {
  public:
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path longer than the address holds is reached through its
        // directory, held open for the connect.
        std::string reachable = path;
        int directory = -1;
        if (path.size() >= sizeof address.sun_path) {
            const fs::path whole(path);
            directory = ::open(whole.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            reachable =
                "/proc/self/fd/" + std::to_string(directory) + "/" + whole.filename().string();
        }
        reachable.copy(address.sun_path, sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (directory >= 0) ::close(directory);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    // One TCK: TCK low with TMS and TDI, TDO read when asked, TCK high.
    void clock(bool tms, bool tdi, bool read) {
        const char low = static_cast<char>('0' + (tms ? 2 : 0) + (tdi ? 1 : 0));
        out_ += low;
        if (read) {
            out_ += 'R';
            ++reads_;
        }
        out_ += static_cast<char>(low + 4);
    }
    void tms(std::string_view bits) {
        for (const char bit : bits) clock(bit == '1', false, false);
    }
    void raw(std::string_view bytes) { out_ += bytes; }

    // Sends what was queued and gives the TDO bits read, first one first.
    std::string flush() {
        ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        out_.clear();
        std::string got;
        char buffer[4096];
        while (got.size() < reads_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        reads_ = 0;
        return got;
    }
    // Whether the server has closed the session.
    bool closed() {
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string out_;
    std::size_t reads_ = 0;
};

// Reset, then the data path shifted out with zeros, as scan text.
std::string read_data_path(Client& client, std::size_t bits) {
    client.tms(
        "11111"
        "0100");  // Test-Logic-Reset, Run-Test/Idle, Select-DR, Capture-DR, Shift-DR
    for (std::size_t i = 0; i < bits; ++i) client.clock(i + 1 == bits, false, true);
    client.tms("10");  // Update-DR, Run-Test/Idle
    std::string first_out_first = client.flush();
    return std::string(first_out_first.rbegin(), first_out_first.rend());
}

class RemoteBitbang : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("benchrig-rbb-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST_F(RemoteBitbang, AClientClocksTheChainAndReadsItsIdcodes) {
    ServedChain served("", (dir / "chain.sock").string());
    Client client(served.socket_path());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(read_data_path(client, idcodes.size()), idcodes);
    // BYPASS into every device (12 ones through Shift-IR), then TRST held
    // and let go: every device holds IDCODE again without a clock.
    client.tms("1100");  // Select-DR, Select-IR, Capture-IR, Shift-IR
    for (int i = 0; i < 12; ++i) client.clock(i == 11, true, false);
    client.tms("10");
    client.raw("tr");
    client.tms("0100");  // from Test-Logic-Reset to Shift-DR
    for (std::size_t i = 0; i < idcodes.size(); ++i)
        client.clock(i + 1 == idcodes.size(), false, true);
    const std::string after_trst = client.flush();
    EXPECT_EQ(std::string(after_trst.rbegin(), after_trst.rend()), idcodes);
}

TEST_F(RemoteBitbang, QuitEndsTheSessionAndTheNextClientIsServed) {
    ServedChain served("", (dir / "chain.sock").string());
    {
        Client first(served.socket_path());
        first.raw(
            "B"
            "b"
            "Q");
        first.flush();
        EXPECT_TRUE(first.closed());
    }
    Client second(served.socket_path());
    EXPECT_EQ(read_data_path(second, idcodes.size()), idcodes);
}

// A socket path longer than a unix socket address holds (107 bytes and the
// end): the server binds it through its directory, and a client that
// reaches it the same way is served.
TEST_F(RemoteBitbang, ASocketPathLongerThanAnAddressHoldsIsServed) {
    fs::path deep = dir;
    while (deep.string().size() < 150) deep /= "a-directory-that-makes-the-path-long";
    fs::create_directories(deep);
    const std::string path = (deep / "chain.sock").string();
    ASSERT_GT(path.size(), 150u);
    ServedChain served("", path);
    EXPECT_TRUE(fs::is_socket(path));
    Client client(path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(read_data_path(client, idcodes.size()), idcodes);
}

// What benchrig-serve prints and its exit status, for `arguments`.
std::pair<std::string, int> serve_once(const std::string& arguments) {
    const std::string command =
        std::string(BENCHRIG_SERVE_PROGRAM) + " " + arguments + " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {"popen failed", -1};
    std::string printed;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    const int status = ::pclose(pipe);
    return {printed, WEXITSTATUS(status)};
}

TEST(RemoteBitbangListening, OnlyLoopbackIsServed) {
    const auto [printed, status] = serve_once("--remote-bitbang=0.0.0.0:0");
    EXPECT_EQ(status, 1);
    EXPECT_NE(printed.find("0.0.0.0 is not a loopback address"), std::string::npos) << printed;
}

// A socket's own name longer than an address holds cannot be reached even
// through its directory: refused in one line that names the limit.
TEST_F(RemoteBitbang, ASocketNameLongerThanAnAddressHoldsIsRefused) {
    const std::string path = (dir / std::string(120, 'n')).string();
    const auto [printed, status] = serve_once("--remote-bitbang=" + path);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("107 bytes"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
