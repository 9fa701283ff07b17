// benchrig-serve's network services as their clients see them: several
// clients at once on the same served instruments, each getting the replies
// to its own queries only; a port full of silent connections still serving
// a new client (or refusing it at once, saying why); and port 0 taken as a
// free port by every service that takes a port. The VXI-11 cases (named
// Vxi11*) need a port mapper: tests/net_hosts/in_test_netns runs them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include "protocols/onc_rpc.hpp"
#include "protocols/vxi11_protocol.hpp"
#include "served_process.hpp"

namespace {

namespace rpc = benchrig::rpc;
namespace vxi11 = benchrig::vxi11;
using benchrig_test::Clock;
using benchrig_test::ServedProcess;
using namespace std::chrono_literals;

// The port a ready line names as "listening on 127.0.0.1:PORT", or -1.
int listening_port(const std::string& line) {
    const std::string_view marker = "listening on 127.0.0.1:";
    const auto at = line.find(marker);
    if (at == std::string::npos) return -1;
    int port = -1;
    const char* digits = line.data() + at + marker.size();
    std::from_chars(digits, line.data() + line.size(), port);
    return port;
}

// The port of the first ready line that holds `text`.
int port_of(const ServedProcess& server, const std::string& text) {
    for (const std::string& line : server.lines) {
        if (line.find(text) != std::string::npos) return listening_port(line);
    }
    return -1;
}

// A client's TCP connection to 127.0.0.1:port.
class Connection {
  public:
    explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Appends what comes within `wait`; false once the server has closed the
    // connection or nothing came.
    bool receive(std::string& into, std::chrono::milliseconds wait) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        char bytes[4096];
        const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        into.append(bytes, static_cast<std::size_t>(got));
        return true;
    }
    // The next line (without "\r\n"), within `wait`.
    std::optional<std::string> line(std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        while (buffer_.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !receive(buffer_, left)) return std::nullopt;
        }
        std::string text = buffer_.substr(0, buffer_.find('\n'));
        buffer_.erase(0, text.size() + 1);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }
    // Whether the server closes the connection within `wait` (what it sent
    // before is kept for line()).
    bool closed_within(std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        while (!closed_ && Clock::now() < deadline) receive(buffer_, 10ms);
        return closed_;
    }
    bool closed() const { return closed_; }
    const std::string& unread() const { return buffer_; }

  private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// A query whose reply tells whose it is: the instrument's event status
// enable register set and read back in one message.
std::string tagged_query(int value) { return "*ESE " + std::to_string(value) + ";*ESE?\n"; }

// One client of a served instrument, over one protocol: sends a query,
// gives the reply (nothing when none came in time).
class QueryClient {
  public:
    virtual ~QueryClient() = default;
    virtual std::optional<std::string> query(const std::string& message) = 0;
};

class SocketClient final : public QueryClient {
  public:
    explicit SocketClient(int port) : connection_(port) {}
    std::optional<std::string> query(const std::string& message) override {
        if (!connection_.send(message)) return std::nullopt;
        return connection_.line(2000ms);
    }

  private:
    Connection connection_;
};

class PrologixClient final : public QueryClient {
  public:
    PrologixClient(int port, int address) : connection_(port) {
        // A short read timeout, so that a reply another client took costs
        // little before it shows as missing.
        connection_.send("++auto 0\n++read_tmo_ms 200\n++addr " + std::to_string(address) + "\n");
    }
    std::optional<std::string> query(const std::string& message) override {
        if (!connection_.send(message + "++read eoi\n")) return std::nullopt;
        return connection_.line(500ms);
    }

  private:
    Connection connection_;
};

// A VXI-11 core channel's calls, one at a time on a connection of its own:
// a call's results, or nothing when no accepted reply to it came within
// `wait`.
class CoreChannel {
  public:
    explicit CoreChannel(int port) : connection_(port) {}
    std::optional<std::string> call(std::uint32_t procedure, const std::string& arguments,
                                    std::chrono::milliseconds wait) {
        const std::uint32_t xid = ++xid_;
        if (!connection_.send(rpc::record(rpc::call_message(
                xid, vxi11::core_program, vxi11::core_version, procedure, arguments))))
            return std::nullopt;
        std::string message;
        const auto deadline = Clock::now() + wait;
        while (rpc::take_record(received_, message, rpc::max_reply_size) !=
               rpc::RecordStatus::whole) {
            if (Clock::now() >= deadline || connection_.closed()) return std::nullopt;
            connection_.receive(received_, 100ms);
        }
        const std::optional<rpc::Reply> reply = rpc::parse_reply(message);
        if (!reply || reply->xid != xid || !reply->accepted) return std::nullopt;
        return reply->results;
    }

  private:
    Connection connection_;
    std::string received_;
    std::uint32_t xid_ = 0;
};

class Vxi11Client final : public QueryClient {
  public:
    Vxi11Client(int port, const std::string& device) : core_(port) {
        vxi11::CreateLinkParms parms;
        parms.device = device;
        vxi11::CreateLinkResp made;
        const auto results = call(vxi11::create_link, vxi11::encode(parms));
        if (results && vxi11::decode(*results, made) && made.error == 0) link_ = made.link;
    }
    std::optional<std::string> query(const std::string& message) override {
        if (!link_) return std::nullopt;
        vxi11::WriteParms write;
        write.link = *link_;
        write.io_timeout = 2000;
        write.flags = vxi11::flag_end;
        write.data = message;
        if (!call(vxi11::device_write, vxi11::encode(write))) return std::nullopt;
        vxi11::ReadParms read;
        read.link = *link_;
        read.request_size = 4096;
        read.io_timeout = 200;
        const auto results = call(vxi11::device_read, vxi11::encode(read));
        vxi11::ReadResp got;
        if (!results || !vxi11::decode(*results, got) || got.error != 0) return std::nullopt;
        std::string text = got.data;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

  private:
    std::optional<std::string> call(std::uint32_t procedure, const std::string& arguments) {
        return core_.call(procedure, arguments, 2000ms);
    }

    CoreChannel core_;
    std::optional<std::int32_t> link_;
};

// A VXI-11 link's calls one at a time, each giving the device's error
// code (or nothing when no reply came): what the lock tests drive.
class Vxi11Link {
  public:
    // A link to `device` on a connection of its own; with `lock`, made with
    // the device's lock, waited for up to `lock_timeout` ms.
    Vxi11Link(int port, const std::string& device, bool lock = false,
              std::uint32_t lock_timeout = 0)
        : core_(port) {
        vxi11::CreateLinkParms parms;
        parms.device = device;
        parms.lock_device = lock;
        parms.lock_timeout = lock_timeout;
        vxi11::CreateLinkResp made;
        const auto results = call(vxi11::create_link, vxi11::encode(parms));
        if (results && vxi11::decode(*results, made)) {
            made_ = made.error;
            if (made.error == 0) link_ = made.link;
        }
    }
    std::optional<std::uint32_t> made() const { return made_; }
    bool linked() const { return link_.has_value(); }

    std::optional<std::uint32_t> lock(std::uint32_t flags, std::uint32_t lock_timeout) {
        vxi11::LockParms parms{*link_, flags, lock_timeout};
        return error_of(call(vxi11::device_lock, vxi11::encode(parms)));
    }
    std::optional<std::uint32_t> unlock() {
        return error_of(call(vxi11::device_unlock, vxi11::encode_link(*link_)));
    }
    std::optional<std::uint32_t> destroy() {
        return error_of(call(vxi11::destroy_link, vxi11::encode_link(*link_)));
    }
    std::optional<std::uint32_t> clear(std::uint32_t flags = 0, std::uint32_t lock_timeout = 0) {
        vxi11::GenericParms parms{*link_, flags, lock_timeout, 1000};
        return error_of(call(vxi11::device_clear, vxi11::encode(parms)));
    }
    std::optional<std::uint32_t> write(const std::string& message, std::uint32_t flags = 0,
                                       std::uint32_t lock_timeout = 0) {
        vxi11::WriteParms parms;
        parms.link = *link_;
        parms.io_timeout = 1000;
        parms.lock_timeout = lock_timeout;
        parms.flags = flags | vxi11::flag_end;
        parms.data = message;
        vxi11::WriteResp written;
        const auto results = call(vxi11::device_write, vxi11::encode(parms));
        if (!results || !vxi11::decode(*results, written)) return std::nullopt;
        return written.error;
    }
    // The reply, or the error of the read.
    std::variant<std::string, std::uint32_t> read(std::uint32_t flags = 0,
                                                  std::uint32_t lock_timeout = 0,
                                                  std::uint32_t io_timeout = 500) {
        vxi11::ReadParms parms;
        parms.link = *link_;
        parms.request_size = 4096;
        parms.io_timeout = io_timeout;
        parms.lock_timeout = lock_timeout;
        parms.flags = flags;
        vxi11::ReadResp got;
        const auto results = call(vxi11::device_read, vxi11::encode(parms));
        if (!results || !vxi11::decode(*results, got)) return std::uint32_t{999};
        if (got.error != 0) return got.error;
        return got.data;
    }
    // The error of a device_readstb, and the status byte it gives.
    std::optional<vxi11::ReadStbResp> poll() {
        vxi11::GenericParms parms{*link_, 0, 0, 1000};
        vxi11::ReadStbResp status;
        const auto results = call(vxi11::device_readstb, vxi11::encode(parms));
        if (!results || !vxi11::decode(*results, status)) return std::nullopt;
        return status;
    }
    std::optional<std::uint32_t> readstb() {
        const auto status = poll();
        return status ? std::optional(status->error) : std::nullopt;
    }

  private:
    static std::optional<std::uint32_t> error_of(const std::optional<std::string>& results) {
        std::uint32_t error = 0;
        if (!results || !vxi11::decode_error(*results, error)) return std::nullopt;
        return error;
    }
    // Lock waits are part of these calls: a reply may take seconds.
    std::optional<std::string> call(std::uint32_t procedure, const std::string& arguments) {
        return core_.call(procedure, arguments, 10s);
    }

    CoreChannel core_;
    std::optional<std::uint32_t> made_;
    std::optional<std::int32_t> link_;
};

// How long `call` takes.
template <typename Call>
std::chrono::milliseconds timed(Call call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

constexpr std::uint32_t locked = vxi11::device_locked;

// A device's lock, as VXI-11 has it: the holder goes on, every other link's
// call fails at once or waits for it (waitlock) up to its lock_timeout,
// another device is not held, and the wait ends when the lock is freed.
TEST(Vxi11Locks, ALockHoldsOffOtherLinksOfTheDeviceUntilItIsFreed) {
    ServedProcess server({"--vxi11=0"}, 1);
    const int port = port_of(server, "vxi11: ");
    Vxi11Link holder(port, "gpib0,22");
    Vxi11Link other(port, "gpib0,22");
    Vxi11Link elsewhere(port, "gpib0,5");
    ASSERT_TRUE(holder.linked() && other.linked() && elsewhere.linked());
    EXPECT_EQ(other.unlock(), vxi11::no_lock_held);
    EXPECT_EQ(holder.lock(0, 0), vxi11::no_error);
    EXPECT_EQ(holder.lock(0, 0), locked) << "a lock this link holds already";

    EXPECT_EQ(other.write("*IDN?\n"), locked);
    EXPECT_EQ(std::get<std::uint32_t>(other.read()), locked);
    EXPECT_EQ(other.readstb(), locked);
    EXPECT_EQ(other.clear(), locked);
    EXPECT_EQ(other.unlock(), vxi11::no_lock_held);
    std::optional<std::uint32_t> waited;
    const auto waiting = timed([&] { waited = other.write("*IDN?\n", vxi11::flag_waitlock, 300); });
    EXPECT_EQ(waited, locked);
    EXPECT_GE(waiting, 300ms);
    EXPECT_LT(waiting, 2000ms);

    // The holder and another device's links go on.
    EXPECT_EQ(holder.write("*IDN?\n"), vxi11::no_error);
    EXPECT_EQ(std::get<std::string>(holder.read()), "Benchrig,DM-4050,SIM0002,1.0\n");
    EXPECT_EQ(elsewhere.write("*IDN?\n"), vxi11::no_error);

    // A wait ends when the lock is freed, and the call goes through.
    std::optional<std::uint32_t> after;
    std::chrono::milliseconds took{};
    std::thread waiter(
        [&] { took = timed([&] { after = other.write("*IDN?\n", vxi11::flag_waitlock, 5000); }); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(holder.unlock(), vxi11::no_error);
    waiter.join();
    EXPECT_EQ(after, vxi11::no_error);
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 2000ms);
    EXPECT_EQ(std::get<std::string>(other.read()), "Benchrig,DM-4050,SIM0002,1.0\n");
}

// A link made with its device's lock (create_link's lockDevice) holds it
// until it is destroyed or its connection closes; another made so meanwhile
// is refused after its lock_timeout.
TEST(Vxi11Locks, ALockGoesWithItsLinkAndItsConnection) {
    ServedProcess server({"--vxi11=0"}, 1);
    const int port = port_of(server, "vxi11: ");
    Vxi11Link first(port, "gpib0,5", true, 0);
    ASSERT_TRUE(first.linked());
    std::optional<Vxi11Link> refused;
    const auto waiting = timed([&] { refused.emplace(port, "inst0", true, 200); });
    EXPECT_EQ(refused->made(), locked) << "inst0 is the supply at 5, the same device";
    EXPECT_GE(waiting, 200ms);
    EXPECT_EQ(first.destroy(), vxi11::no_error);
    {
        Vxi11Link second(port, "gpib0,5", true, 0);
        EXPECT_TRUE(second.linked()) << "the destroyed link's lock was freed";
    }
    // The second's connection closed with its lock held: the server frees it.
    Vxi11Link third(port, "gpib0,5", true, 2000);
    EXPECT_TRUE(third.linked()) << "a closed connection's lock was freed";
}

// How a client reaches its instrument: the protocol, and the GPIB address.
enum class Protocol { socket, prologix, vxi11 };
struct ClientKind {
    Protocol protocol;
    int address;
};

struct SharedCase {
    std::string name;
    std::vector<std::string> services;
    std::size_t ready_lines;
    std::vector<ClientKind> clients;
};

void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

std::unique_ptr<QueryClient> make_client(const ServedProcess& server, ClientKind kind) {
    switch (kind.protocol) {
        case Protocol::socket:
            return std::make_unique<SocketClient>(
                port_of(server, "(GPIB " + std::to_string(kind.address) + ")"));
        case Protocol::prologix:
            return std::make_unique<PrologixClient>(port_of(server, "prologix_tcp: "),
                                                    kind.address);
        case Protocol::vxi11:
            return std::make_unique<Vxi11Client>(port_of(server, "vxi11: "),
                                                 "gpib0," + std::to_string(kind.address));
    }
    return nullptr;
}

class EveryClientGetsItsOwnReplies : public ::testing::TestWithParam<SharedCase> {};

// Each client sends tagged queries whose values no other client sends
// (value mod the client count is the client's number), all at once on the
// same instruments, and checks every reply.
TEST_P(EveryClientGetsItsOwnReplies, ManyClientsAtOnce) {
    const SharedCase& c = GetParam();
    ServedProcess server(c.services, c.ready_lines);
    constexpr int queries = 2000;
    const int count = static_cast<int>(c.clients.size());
    std::atomic<int> asked{0};
    std::atomic<int> finished{0};
    std::atomic<int> foreign{0};
    std::atomic<int> missing{0};
    std::vector<std::string> first_fault(c.clients.size());
    // Connected before any starts, so that all of them query at once.
    std::vector<std::unique_ptr<QueryClient>> connected;
    for (const ClientKind& kind : c.clients) connected.push_back(make_client(server, kind));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            QueryClient* client = connected[i].get();
            const auto deadline = Clock::now() + 60s;
            // Each goes on until every one has sent its queries, so that a
            // client held up (by a reply that did not come) still has
            // company when it goes on.
            for (int q = 0; (q < queries || finished < count) && Clock::now() < deadline; ++q) {
                const int value = (q * count + i) % 256;
                const std::optional<std::string> reply = client->query(tagged_query(value));
                ++asked;
                if (q + 1 == queries) ++finished;
                if (reply == std::to_string(value)) continue;
                (reply ? foreign : missing)++;
                if (first_fault[i].empty())
                    first_fault[i] = "query " + std::to_string(q) + " (" + std::to_string(value) +
                                     "): " + reply.value_or("no reply");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::string faults;
    for (int i = 0; i < count; ++i) {
        if (!first_fault[i].empty())
            faults += "client " + std::to_string(i) + ": " + first_fault[i] + "\n";
    }
    EXPECT_EQ(finished.load(), count) << asked.load() << " queries in all";
    EXPECT_EQ(foreign.load(), 0) << faults;
    EXPECT_EQ(missing.load(), 0) << faults;
}

std::vector<ClientKind> clients(Protocol protocol, int address, int count) {
    return std::vector<ClientKind>(static_cast<std::size_t>(count), ClientKind{protocol, address});
}
std::vector<ClientKind> operator+(std::vector<ClientKind> a, const std::vector<ClientKind>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string case_name(const ::testing::TestParamInfo<SharedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Gateways, EveryClientGetsItsOwnReplies,
    ::testing::Values(
        SharedCase{"prologix",
                   {"--prologix-tcp=0"},
                   1,
                   clients(Protocol::prologix, 22, 4) + clients(Protocol::prologix, 5, 4)},
        SharedCase{"socket", {"--scpi-socket=0"}, 2, clients(Protocol::socket, 22, 8)},
        SharedCase{"socket_and_prologix",
                   {"--scpi-socket=0", "--prologix-tcp=0"},
                   3,
                   clients(Protocol::socket, 22, 4) + clients(Protocol::prologix, 22, 4)}),
    case_name);

INSTANTIATE_TEST_SUITE_P(Vxi11Gateways, EveryClientGetsItsOwnReplies,
                         ::testing::Values(SharedCase{"vxi11",
                                                      {"--vxi11=0"},
                                                      1,
                                                      clients(Protocol::vxi11, 22, 4) +
                                                          clients(Protocol::vxi11, 5, 4)},
                                           SharedCase{"vxi11_and_prologix",
                                                      {"--vxi11=0", "--prologix-tcp=0"},
                                                      2,
                                                      clients(Protocol::vxi11, 22, 4) +
                                                          clients(Protocol::prologix, 22, 4)}),
                         case_name);

// A directory of the test's own, removed at the end.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/benchrig-serve-XXXXXX";
        if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        path = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name, const std::string& text) const {
        const std::string at = path + "/" + name;
        std::ofstream(at) << text;
        return at;
    }
    std::string path;
};

// A bench whose supply (GPIB 5) is a real instrument at `resource`, its
// back end `backend` (the line under `backends:`), served by benchrig-serve
// as a VXI-11 gateway, with two links to the supply.
struct RealSupplyGateway {
    RealSupplyGateway(const std::string& backend, const std::string& resource)
        : bench(dir.file("real.yaml", "version: 1\nbackends:\n  " + backend +
                                          "\ninstruments:\n  - {name: supply, address: 5, "
                                          "resource: \"" +
                                          resource + "\"}\n")),
          gateway({"--bench", bench, "--vxi11=0"}, 1),
          first(port_of(gateway, "vxi11: "), "gpib0,5"),
          second(port_of(gateway, "vxi11: "), "gpib0,5") {}
    TempDir dir;
    std::string bench;
    ServedProcess gateway;
    Vxi11Link first;
    Vxi11Link second;
};

// The resource string a ready line that holds `text` ends with, or "".
std::string resource_of(const ServedProcess& server, const std::string& text) {
    for (const std::string& line : server.lines) {
        if (line.find(text) != std::string::npos) return line.substr(line.rfind(' ') + 1);
    }
    return "";
}

// How the supply (GPIB 5) of a simulated bench is served as a real
// instrument (by the first benchrig-serve, its services taking a directory
// of the test's own), and how the gateway's bench reaches it.
struct RealInstrumentCase {
    std::string name;
    // Each prints a ready line for each of the default bench's two; none
    // for an instrument the gateway's own process serves.
    std::vector<std::string> (*services)(const std::string& dir);
    std::string (*backend)(const std::string& dir);
    // Whether its way has a serial poll and a device clear.
    bool polls;
    // The supply's resource where no service of the first server names it.
    std::string resource{};
    // The library path of the gateway, where it is not the test's own.
    std::string library_path{};
};

// The environment variable `name` at `value` while it lives, when `value`
// is not empty, for a process the test starts.
class EnvironmentSet {
  public:
    EnvironmentSet(const char* name, const std::string& value) : name_(name) {
        if (value.empty()) return;
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old;
        ::setenv(name, value.c_str(), 1);
        set_ = true;
    }
    EnvironmentSet(const EnvironmentSet&) = delete;
    EnvironmentSet& operator=(const EnvironmentSet&) = delete;
    ~EnvironmentSet() {
        if (!set_) return;
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
    bool set_ = false;
};

std::string resources(const std::string&) { return "gpib: resources"; }

const RealInstrumentCase real_instruments[] = {
    {"socket", [](const std::string&) { return std::vector<std::string>{"--scpi-socket=0"}; },
     resources, false},
    {"serial", [](const std::string& dir) { return std::vector<std::string>{"--asrl=" + dir}; },
     resources, false},
    {"usbtmc",
     [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/usb");
         return std::vector<std::string>{"--usbtmc=" + dir + "/usb"};
     },
     [](const std::string& dir) {
         return "gpib: {name: resources, usbtmc_sysfs_root: " + dir +
                "/usb/sys, usbtmc_device_directory: " + dir + "/usb/dev}";
     },
     true},
    // A GPIB card through linux-gpib: the stand-in libgpib.so.0 in the
    // gateway's process, its board 0 serving the default bench.
    {"linux_gpib", [](const std::string&) { return std::vector<std::string>{}; },
     [](const std::string&) {
         return std::string(
             "gpib: {name: resources, interfaces: [{resource: GPIB0::INTFC, kind: linux-gpib}]}");
     },
     true, "GPIB0::5::INSTR", LINUX_GPIB_STANDIN_DIR},
};

class RealInstrumentServed : public ::testing::TestWithParam<RealInstrumentCase> {};

// benchrig-serve serving a bench of real instruments: the resources back
// end at another benchrig-serve's supply, as a SCPI socket, a serial line
// or a USB instrument, or on a GPIB card through linux-gpib, served as a
// VXI-11 gateway. Each link gets its own reply though another's message
// came between; a link with nothing of its own there gets none; the
// gateway polls and clears through a way that can (the USB instrument, the
// GPIB card), and says a socket or a line has neither; a reply its client
// cleared never reaches a later read.
TEST_P(RealInstrumentServed, EachVxi11LinkGetsItsOwnReplies) {
    const RealInstrumentCase& way = GetParam();
    if (way.name == "usbtmc" && ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no FUSE file system can be mounted here (/dev/fuse)";
    TempDir dir;
    const std::vector<std::string> services = way.services(dir.path);
    std::optional<ServedProcess> instruments;
    if (!services.empty()) instruments.emplace(services, 2);
    const EnvironmentSet library_path("LD_LIBRARY_PATH", way.library_path);
    RealSupplyGateway served(way.backend(dir.path),
                             instruments ? resource_of(*instruments, "(GPIB 5)") : way.resource);
    Vxi11Link& first = served.first;
    Vxi11Link& second = served.second;
    ASSERT_TRUE(first.linked() && second.linked());
    EXPECT_EQ(first.write("*ESE 1;*ESE?\n"), vxi11::no_error);
    EXPECT_EQ(second.write("*ESE 2;*ESE?\n"), vxi11::no_error);
    EXPECT_EQ(std::get<std::string>(first.read()), "1\n");
    EXPECT_EQ(std::get<std::string>(second.read()), "2\n");
    EXPECT_EQ(std::get<std::uint32_t>(first.read()), vxi11::io_timeout) << "nothing of its own";
    EXPECT_EQ(std::get<std::uint32_t>(second.read()), vxi11::io_timeout);

    const std::uint32_t poll_and_clear = way.polls ? vxi11::no_error : vxi11::not_supported;
    EXPECT_EQ(first.readstb(), poll_and_clear);
    EXPECT_EQ(first.write("*IDN?\n"), vxi11::no_error);
    EXPECT_EQ(first.clear(), poll_and_clear);
    EXPECT_EQ(std::get<std::uint32_t>(first.read()), vxi11::io_timeout) << "its reply was cleared";
    EXPECT_EQ(first.write("*ESE 3;*ESE?\n"), vxi11::no_error);
    EXPECT_EQ(std::get<std::string>(first.read()), "3\n");
}

INSTANTIATE_TEST_SUITE_P(Vxi11RealBus, RealInstrumentServed, ::testing::ValuesIn(real_instruments),
                         [](const auto& info) { return info.param.name; });

// A link waiting a long time for a real instrument's reply does not hold
// up the server's stop: its read is made in short slices.
TEST(Vxi11RealBus, AServerStopsWhileALinkWaitsLongForARealInstrument) {
    TempDir dir;
    const std::string slow =
        dir.file("slow.yaml",
                 "version: 1\ninstruments:\n"
                 "  - {name: slow, address: 22, identity: \"Test,SLOW,1,1.0\", "
                 "response_delay_ms: 30000}\n");
    ServedProcess instruments({"--bench", slow, "--scpi-socket=0"}, 1);
    const std::string bench =
        dir.file("real.yaml",
                 "version: 1\nbackends:\n  gpib: resources\ninstruments:\n"
                 "  - {name: slow, address: 22, resource: \"TCPIP::127.0.0.1::" +
                     std::to_string(port_of(instruments, "(GPIB 22)")) + "::SOCKET\"}\n");
    ServedProcess gateway({"--bench", bench, "--vxi11=0"}, 1);
    Vxi11Link link(port_of(gateway, "vxi11: "), "gpib0,22");
    ASSERT_TRUE(link.linked());
    ASSERT_EQ(link.write("*IDN?\n"), vxi11::no_error);
    std::thread reader([&] { static_cast<void>(link.read(0, 0, 60000)); });
    std::this_thread::sleep_for(300ms);
    int status = -2;
    const auto stopping = timed([&] { status = gateway.stop(); });
    reader.join();
    EXPECT_EQ(status, 0);
    EXPECT_LT(stopping, 2000ms);
}

// The same behind a Prologix controller (the other benchrig-serve's
// --prologix-tcp), which has a serial poll and a device clear: each link's
// poll shows MAV for a reply of its own only, whoever's the instrument
// holds, and a link's clear drops its own reply and no other's.
TEST(Vxi11RealBus, BehindAPrologixControllerEachLinkPollsAndClearsItsOwn) {
    ServedProcess instruments({"--prologix-tcp=0"}, 1);
    RealSupplyGateway served("gpib: {name: resources, interfaces: [\"PRLGX-TCPIP::127.0.0.1::" +
                                 std::to_string(port_of(instruments, "prologix_tcp: ")) +
                                 "::INTFC\"]}",
                             "GPIB0::5::INSTR");
    Vxi11Link& first = served.first;
    Vxi11Link& second = served.second;
    ASSERT_TRUE(first.linked() && second.linked());
    constexpr std::uint32_t mav = 0x10;
    ASSERT_EQ(first.write("*IDN?\n"), vxi11::no_error);
    const auto mine = first.poll();
    const auto theirs = second.poll();
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->error, vxi11::no_error);
    EXPECT_EQ(mine->stb & mav, mav) << "the instrument holds the first link's reply";
    EXPECT_EQ(theirs->error, vxi11::no_error);
    EXPECT_EQ(theirs->stb & mav, 0u) << "nothing there is the second link's";

    ASSERT_EQ(second.write("*ESE 2;*ESE?\n"), vxi11::no_error);
    EXPECT_EQ(first.poll()->stb & mav, mav) << "its reply was kept for it";
    EXPECT_EQ(second.clear(), vxi11::no_error);
    EXPECT_EQ(std::get<std::uint32_t>(second.read()), vxi11::io_timeout) << "cleared";
    EXPECT_EQ(std::get<std::string>(first.read()), "Benchrig,PS-3005,SIM0001,1.0\n");
    EXPECT_EQ(first.poll()->stb & mav, 0u);
}

// Two controllers on one slow instrument (its replies ready 1 s after their
// query): a reply taken off the instrument for its owner keeps the time it
// is ready at, and no error is raised for it; a controller alone still sees
// the instrument drop its unread reply with -410.
TEST(PrologixControllers, AReplyStaysItsOwnersAndKeepsItsTime) {
    TempDir dir;
    const std::string bench = dir.file("slow.yaml",
                                       "version: 1\n"
                                       "instruments:\n"
                                       "  - name: meter\n"
                                       "    address: 22\n"
                                       "    identity: Test,SLOW,1,1.0\n"
                                       "    response_delay_ms: 1000\n");
    ServedProcess server({"--bench", bench, "--prologix-tcp=0"}, 1);
    const int port = port_of(server, "prologix_tcp: ");
    Connection a(port);
    Connection b(port);
    const std::string setup = "++auto 0\n++addr 22\n";
    ASSERT_TRUE(a.send(setup + "*IDN?\n"));
    ASSERT_TRUE(b.send(setup + "*ESE 3;*ESE?\n"));
    // b's message took a's reply off the instrument; it is still not ready.
    ASSERT_TRUE(a.send("++read_tmo_ms 100\n++read\n"));
    EXPECT_EQ(a.line(300ms), std::nullopt);
    ASSERT_TRUE(a.send("++read_tmo_ms 3000\n++read\n"));
    EXPECT_EQ(a.line(3000ms), "Test,SLOW,1,1.0");
    ASSERT_TRUE(b.send("++read_tmo_ms 3000\n++read\n"));
    EXPECT_EQ(b.line(3000ms), "3");
    ASSERT_TRUE(a.send("SYST:ERR?\n++read\n"));
    EXPECT_EQ(a.line(3000ms), "0,\"No error\"");
    ASSERT_TRUE(a.send("*ESE 1;*ESE?\n*ESE 2;*ESE?\n++read\nSYST:ERR?\n++read\n"));
    EXPECT_EQ(a.line(3000ms), "2");
    EXPECT_EQ(a.line(3000ms), "-410,\"Query INTERRUPTED\"");
}

// A bench without a GPIB bus is served as a bus without instruments: a
// controller's transfers reach nothing (and nothing else of the bench), and
// the controller goes on answering.
TEST(PrologixControllers, ABenchWithoutABusIsABusWithoutInstruments) {
    TempDir dir;
    const std::string bench =
        dir.file("chain_only.yaml",
                 "version: 1\n"
                 "jtag:\n"
                 "  chain:\n"
                 "    - name: U1\n"
                 "      ir_length: 2\n"
                 "      instructions:\n"
                 "        - {name: EXTEST, opcode: \"00\", action: extest}\n"
                 "        - {name: SAMPLE, opcode: \"01\", action: sample_preload}\n"
                 "        - {name: BYPASS, opcode: \"11\", action: bypass}\n"
                 "      boundary:\n"
                 "        - {function: input, pin: A, number: 1}\n"
                 "  board: {pin_device: U1}\n");
    ServedProcess server({"--bench", bench, "--prologix-tcp=0"}, 1);
    Connection controller(port_of(server, "prologix_tcp: "));
    ASSERT_TRUE(controller.send("++auto 0\n++addr 5\n*IDN?\n++read_tmo_ms 100\n++read\n"));
    EXPECT_EQ(controller.line(500ms), std::nullopt);
    ASSERT_TRUE(controller.send("++ver\n"));
    const std::optional<std::string> version = controller.line(3000ms);
    ASSERT_TRUE(version);
    EXPECT_NE(version->find("Prologix"), std::string::npos) << *version;
}

// A bench of a quick instrument (at 5) and a slow one (at 22, its replies
// ready 3 s after their query).
std::string quick_and_slow_bench(const TempDir& dir) {
    return dir.file("quick_and_slow.yaml",
                    "version: 1\n"
                    "instruments:\n"
                    "  - name: quick\n"
                    "    address: 5\n"
                    "    identity: Test,QUICK,1,1.0\n"
                    "  - name: slow\n"
                    "    address: 22\n"
                    "    identity: Test,SLOW,1,1.0\n"
                    "    response_delay_ms: 3000\n");
}

struct FullPortCase {
    std::string name;
    std::string service;
    std::size_t ready_lines;
    std::string quick_port;  // the ready line of the port the quick instrument is reached on
    std::string slow_port;
    std::string query;  // asks the quick instrument its identity
    std::string busy;   // keeps a client waiting for the slow one
};
void PrintTo(const FullPortCase& c, std::ostream* out) { *out << c.name; }

class AFullPortKeepsServing : public ::testing::TestWithParam<FullPortCase> {
  protected:
    TempDir dir;
    std::string bench = quick_and_slow_bench(dir);
};

// A port serving 8 clients at once (--max-clients).
constexpr int places = 8;

// As many connections as the port serves, which never send: after 2 s of
// silence the longest silent one makes room, and a new client is served at
// once.
TEST_P(AFullPortKeepsServing, ASilentClientMakesRoom) {
    const FullPortCase& c = GetParam();
    ServedProcess server({"--bench", bench, "--max-clients=" + std::to_string(places), c.service},
                         c.ready_lines);
    const int port = port_of(server, c.quick_port);
    std::vector<std::unique_ptr<Connection>> silent;
    for (int i = 0; i < places; ++i) {
        silent.push_back(std::make_unique<Connection>(port));
        ASSERT_TRUE(silent.back()->connected());
    }
    std::this_thread::sleep_for(2200ms);
    Connection late(port);
    ASSERT_TRUE(late.send(c.query));
    EXPECT_EQ(late.line(1000ms), "Test,QUICK,1,1.0") << late.unread();
    const auto count_closed = [&silent] {
        int closed = 0;
        for (auto& connection : silent) closed += connection->closed_within(1ms);
        return closed;
    };
    const auto deadline = Clock::now() + 1000ms;
    int closed = count_closed();
    while (closed == 0 && Clock::now() < deadline) closed = count_closed();
    EXPECT_EQ(closed, 1);
    const std::optional<std::string> said = server.stderr_line(1000ms);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("silent for"), std::string::npos) << *said;
}

// As many clients as the port serves, each waiting for the slow
// instrument: a new client is told at once that the port is full, and
// closed.
TEST_P(AFullPortKeepsServing, ANewClientIsToldWhenAllAreBusy) {
    const FullPortCase& c = GetParam();
    ServedProcess server({"--bench", bench, "--max-clients=" + std::to_string(places), c.service},
                         c.ready_lines);
    const int port = port_of(server, c.slow_port);
    std::vector<std::unique_ptr<Connection>> busy;
    for (int i = 0; i < places; ++i) {
        busy.push_back(std::make_unique<Connection>(port));
        ASSERT_TRUE(busy.back()->send(c.busy));
    }
    std::this_thread::sleep_for(200ms);
    Connection late(port);
    const std::optional<std::string> told = late.line(1000ms);
    ASSERT_TRUE(told) << "no line for the client past the port's places";
    EXPECT_NE(told->find(std::to_string(places) + " clients"), std::string::npos) << *told;
    EXPECT_TRUE(late.closed_within(1000ms));
    const std::optional<std::string> said = server.stderr_line(1000ms);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("refused"), std::string::npos) << *said;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, AFullPortKeepsServing,
    ::testing::Values(FullPortCase{"prologix", "--prologix-tcp=0", 1,
                                   "prologix_tcp: ", "prologix_tcp: ", "++addr 5\n*IDN?\n++read\n",
                                   "++addr 22\n*IDN?\n++read_tmo_ms 5000\n++read\n"},
                      FullPortCase{"socket", "--scpi-socket=0", 2, "(GPIB 5)", "(GPIB 22)",
                                   "*IDN?\n", "*IDN?\n"}),
    [](const auto& info) { return info.param.name; });

struct PortZeroCase {
    std::string service;
    std::size_t ready_lines;
};
void PrintTo(const PortZeroCase& c, std::ostream* out) { *out << c.service; }

class PortZero : public ::testing::TestWithParam<PortZeroCase> {};

// Every ready line names the port the system picked, and a client connects there.
TEST_P(PortZero, IsAFreePortNamedOnTheReadyLine) {
    ServedProcess server({GetParam().service}, GetParam().ready_lines);
    for (const std::string& line : server.lines) {
        const int port = listening_port(line);
        EXPECT_GT(port, 0) << line;
        EXPECT_TRUE(Connection(port).connected()) << line;
    }
}

const auto port_zero_name = [](const auto& info) {
    std::string name = info.param.service.substr(2, info.param.service.find('=') - 2);
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
};
INSTANTIATE_TEST_SUITE_P(Services, PortZero,
                         ::testing::Values(PortZeroCase{"--remote-bitbang=0", 1},
                                           PortZeroCase{"--scpi-socket=0", 2},
                                           PortZeroCase{"--prologix-tcp=0", 1}),
                         port_zero_name);
INSTANTIATE_TEST_SUITE_P(Vxi11Services, PortZero, ::testing::Values(PortZeroCase{"--vxi11=0", 1}),
                         port_zero_name);

}  // namespace
