// A program that forks while another of its threads is inside a library
// call: the child's calls work, whatever that thread was doing. This program
// builds the entry points in, so that it can put back ends of its own on the
// process's bench: one that blocks inside its read holding the GPIB lock, as
// a real bus waits on its instrument, and ports that stop half-way through a
// scan. scripts/test-tsan runs it under ThreadSanitizer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/default_bench.hpp"
#include "default_board_pins.hpp"
#include "gpib_test_support.hpp"
#include "process/process_bench.hpp"

namespace benchrig_test {
namespace {

constexpr std::string_view supply_identity = "Benchrig,PS-3005,SIM0001,1.0";

// Every wait of these tests is bounded, so that a child or a thread that
// hangs fails the test instead of holding up the run.
constexpr auto patience = std::chrono::seconds(20);

// Something a thread of the test waits for, with a bound.
class Latch {
  public:
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A GPIB bus that blocks in every read, holding its family's lock, until the
// test lets it go.
class BlockingGpibBus final : public benchrig::GpibBus {
  public:
    benchrig::GpibTransfer write(int, std::string_view message) override {
        return {.result = static_cast<int>(message.size())};
    }
    benchrig::GpibTransfer read(int, std::size_t, int) override {
        reading.open();
        released.wait();
        return {.result = 1, .data = "1"};
    }

    Latch reading;
    Latch released;
};

// Ports that pass every access on to the simulated ones, and stop for the
// test once a scan is well under way, holding the ports' lock.
class PausingPorts final : public benchrig::ParallelPort {
  public:
    explicit PausingPorts(std::unique_ptr<benchrig::ParallelPort> inner)
        : inner_(std::move(inner)) {}
    benchrig::PortAccess read(unsigned int address) override { return inner_->read(address); }
    benchrig::PortAccess write(unsigned int address, std::uint8_t value) override {
        if (++writes_ == 100) {
            paused.open();
            released.wait();
        }
        return inner_->write(address, value);
    }

    Latch paused;
    Latch released;

  private:
    std::unique_ptr<benchrig::ParallelPort> inner_;
    int writes_ = 0;
};

// A back end of the kind that holds a connection: in a child it closes its
// copy of its descriptor and asks to be built again.
class ConnectedGpibBus final : public benchrig::GpibBus {
  public:
    ConnectedGpibBus() : descriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    benchrig::GpibTransfer write(int, std::string_view message) override {
        return {.result = static_cast<int>(message.size())};
    }
    benchrig::GpibTransfer read(int, std::size_t, int) override {
        return {.result = 9, .data = "connected"};
    }
    bool keep_after_fork(bool interrupted) noexcept override {
        ++asked;
        was_interrupted = interrupted;
        ::close(descriptor);
        descriptor = -1;
        return false;
    }

    int descriptor;
    int asked = 0;
    bool was_interrupted = false;
};

benchrig::Bench default_bench() { return benchrig::build_bench(benchrig::default_bench()); }

// Runs `body` in a forked child and gives what it returned: empty when all
// its checks held, else what went wrong. A child that does not finish in
// time is killed, and that is what it gives.
template <typename Body>
std::string in_child(Body body) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const std::string wrong = body();
        const ssize_t written = ::write(report[1], wrong.data(), wrong.size());
        ::_exit(written == static_cast<ssize_t>(wrong.size()) ? 0 : 3);
    }
    ::close(report[1]);
    std::string wrong;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(report[0]);
            return "the child did not finish: a call hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::array<char, 4096> buffer;
    for (ssize_t got; (got = ::read(report[0], buffer.data(), buffer.size())) > 0;)
        wrong.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        wrong += " (the child ended with status " + std::to_string(status) + ")";
    return wrong;
}

// Collects what a child finds wrong.
class Findings {
  public:
    template <typename Value, typename Expected>
    void expect(std::string_view what, const Value& got, const Expected& expected) {
        if (got == expected) return;
        std::ostringstream line;
        line << what << ": got " << got << ", expected " << expected << "; ";
        text_ += line.str();
    }
    std::string text() const { return text_; }

  private:
    std::string text_;
};

// What every child checks: each family answers as a bench just after
// power-on does, where nothing of the parent's state was kept.
void every_family_answers(Findings& found) {
    found.expect("set_gpib_timeout", set_gpib_timeout(0), BENCHRIG_OK);
    found.expect("*IDN?", query(supply, "*IDN?").text, supply_identity);
    found.expect("jtag_reset", jtag_reset(), BENCHRIG_OK);
    std::array<char, BENCHRIG_JTAG_SCAN_CAPACITY> out{};
    found.expect("IR scan", jtag_scan_ir(12, "111111111111", out.data()), 12);
    found.expect("IR capture", std::string(out.data()), "000100001001");
    found.expect("set pin", VTXScanSetPin(px24::out0, 1), BENCHRIG_OK);
    signed char level = -1;
    found.expect("get pin", VTXScanGetPin(px24::in0, &level), 1);
    found.expect("pin level", static_cast<int>(level), 1);
    found.expect("port write", write_parallel_port(BENCHRIG_PPORT_LPT2, 0x01), BENCHRIG_OK);
    found.expect("port read", read_parallel_port(BENCHRIG_PPORT_LPT2 + 1), 0xA8);
}

// The id of the calling thread, as /proc names it.
pid_t thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether thread `tid` of this process is asleep in a nanosleep, as a thread
// waiting out a GPIB timeout is.
bool asleep_in_nanosleep(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

TEST(Fork, WhileAnotherThreadBlocksInsideTheGpibBackEndTheChildsCallsWork) {
    benchrig::Bench bench = default_bench();
    auto blocking = std::make_unique<BlockingGpibBus>();
    BlockingGpibBus& bus = *blocking;
    bench.gpib.backend = std::move(blocking);
    benchrig::process_bench() = std::move(bench);

    auto waiting = std::async(std::launch::async, [] { return query(supply, "*IDN?"); });
    ASSERT_TRUE(bus.reading.wait());
    // The GPIB lock is held by the waiting thread, which the child does not
    // have: its GPIB family is built again from the bench model.
    EXPECT_EQ(in_child([] {
                  Findings found;
                  every_family_answers(found);
                  return found.text();
              }),
              "");
    bus.released.open();
    EXPECT_EQ(waiting.get().text, "1");
}

TEST(Fork, WhileAnotherThreadWaitsOutAGpibTimeoutTheChildsCallsWork) {
    benchrig::process_bench() = default_bench();
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    std::promise<pid_t> reader_id;
    auto reading = std::async(std::launch::async, [&reader_id] {
        reader_id.set_value(thread_id());
        return read(meter);  // nothing is queued: it waits the timeout out
    });
    const pid_t reader = reader_id.get_future().get();
    // The simulated bus answers at once and the timeout is waited with the
    // lock released; the fork comes while the reader sleeps.
    bool asleep = false;
    for (int tries = 0; tries < 2000 && !asleep; ++tries) {
        asleep = asleep_in_nanosleep(reader);
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(asleep) << "the reader was not seen waiting its timeout";
    EXPECT_EQ(in_child([] {
                  Findings found;
                  every_family_answers(found);
                  // The child times out on its own, and at once.
                  found.expect("read with nothing queued", read(meter).result, BENCHRIG_E_TIMEOUT);
                  return found.text();
              }),
              "");
    EXPECT_EQ(reading.get().result, BENCHRIG_E_TIMEOUT);
    ASSERT_EQ(set_gpib_timeout(BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS), BENCHRIG_OK);
}

TEST(Fork, InTheMiddleOfAnotherThreadsLongScanTheChildsCallsWorkOnAChainAndPortsBuiltAgain) {
    benchrig::Bench bench = default_bench();
    auto pausing = std::make_unique<PausingPorts>(std::move(bench.ports.backend));
    PausingPorts& ports = *pausing;
    bench.ports.backend = std::move(pausing);
    benchrig::process_bench() = std::move(bench);
    // Kept by the child: its bus was not in use when it forked.
    ASSERT_EQ(write(supply, "VOLT 3.3"), 8);

    const std::string long_scan(4096, '1');
    auto scanning = std::async(std::launch::async, [&long_scan] {
        std::string out(long_scan.size(), 'x');
        return parallel_port_scan(2, 10, 3, long_scan.c_str(), out.data());
    });
    ASSERT_TRUE(ports.paused.wait());
    EXPECT_EQ(in_child([] {
                  Findings found;
                  every_family_answers(found);
                  found.expect("VOLT?", query(supply, "VOLT?").text, "3.300000E+00");
                  // The register is as at power-on, not half-way through
                  // the parent's scan.
                  char out[] = "xxxxxxxx";
                  found.expect("scan", parallel_port_scan(2, 10, 3, "10110011", out), 8);
                  found.expect("scan-out", std::string(out), "00000000");
                  return found.text();
              }),
              "");
    ports.released.open();
    EXPECT_EQ(scanning.get(), 4096);
}

TEST(Fork, ABackEndWithAConnectionClosesItsCopyInTheChildAndIsBuiltAgain) {
    benchrig::Bench bench = default_bench();
    auto connected = std::make_unique<ConnectedGpibBus>();
    ConnectedGpibBus& bus = *connected;
    ASSERT_GE(bus.descriptor, 0);
    const int descriptor = bus.descriptor;
    bench.gpib.backend = std::move(connected);
    benchrig::process_bench() = std::move(bench);
    EXPECT_EQ(read(supply).text, "connected");

    EXPECT_EQ(in_child([&bus, descriptor] {
                  Findings found;
                  found.expect("asked before the first call", bus.asked, 0);
                  found.expect("*IDN?", query(supply, "*IDN?").text, supply_identity);
                  found.expect("asked", bus.asked, 1);
                  found.expect("interrupted", bus.was_interrupted, false);
                  found.expect("descriptor closed", ::fcntl(descriptor, F_GETFD), -1);
                  found.expect("*IDN? again", query(supply, "*IDN?").text, supply_identity);
                  found.expect("asked once only", bus.asked, 1);
                  // The chain and the ports were not asked to go: they
                  // kept their state.
                  found.expect("jtag_reset", jtag_reset(), BENCHRIG_OK);
                  return found.text();
              }),
              "");
    // The parent's back end was never asked and keeps its connection.
    EXPECT_EQ(bus.asked, 0);
    EXPECT_GE(::fcntl(descriptor, F_GETFD), 0);
    EXPECT_EQ(read(supply).text, "connected");
}

TEST(Fork, AGrandchildOfAForkedChildWorksToo) {
    benchrig::process_bench() = default_bench();
    ASSERT_EQ(write(supply, "VOLT 2.5"), 8);
    EXPECT_EQ(in_child([] {
                  Findings found;
                  found.expect("VOLT? in the child", query(supply, "VOLT?").text, "2.500000E+00");
                  found.expect("grandchild", in_child([] {
                                   Findings inner;
                                   every_family_answers(inner);
                                   inner.expect("VOLT?", query(supply, "VOLT?").text,
                                                "2.500000E+00");
                                   return inner.text();
                               }),
                               "");
                  return found.text();
              }),
              "");
}

}  // namespace
}  // namespace benchrig_test
