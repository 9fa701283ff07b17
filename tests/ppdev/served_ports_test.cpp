// The ppdev back end against the simulated ports served as ppdev files
// (through the kernel's FUSE ioctl path): every register access and scan
// gives what the simulated port gives in process; the board pins wired to
// a port see it through the served file; a second claimer and a device
// that goes away are told of once.
#include "served_ports.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/ppdev/ppdev_ports.hpp"
#include "backends/simulation/simulated_parallel_port.hpp"
#include "bench/parallel_port_scan.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"

namespace {

using benchrig::ParallelPort;
using benchrig::PortAccess;
using benchrig::ppdev::PortPlaces;
using benchrig::ppdev::PpdevPorts;
using benchrig_test::ServedPorts;

constexpr unsigned int lpt1 = BENCHRIG_PPORT_LPT1;
constexpr unsigned int lpt2 = BENCHRIG_PPORT_LPT2;
constexpr unsigned int lpt3 = BENCHRIG_PPORT_LPT3;

// One step of a session with the ports: a register read, a write, or a
// scan through the pins of 0x378.
struct Step {
    enum Kind { read, write, scan } kind = read;
    unsigned int address = 0;
    unsigned int value = 0;
    benchrig::ScanWiring wiring{};
    std::string datain{};
};

std::string random_bits(std::mt19937& random, std::size_t count) {
    std::string bits;
    for (std::size_t i = 0; i < count; ++i) bits.push_back(random() % 2 ? '1' : '0');
    return bits;
}

// Every register of every port in several states, the loopback plug's
// lines, refused and ignored accesses, and scans of many lengths through
// the shift register, with pins that cannot serve and while the data pins
// are inputs.
std::vector<Step> session() {
    std::vector<Step> steps;
    const auto read = [&](unsigned int address) { steps.push_back({Step::read, address}); };
    const auto write = [&](unsigned int address, unsigned int value) {
        steps.push_back({Step::write, address, value});
    };
    const auto scan = [&](benchrig::ScanWiring wiring, std::string datain) {
        steps.push_back({Step::scan, 0, 0, wiring, std::move(datain)});
    };
    const auto all_registers = [&] {
        for (const unsigned int base : {lpt1, lpt2, lpt3})
            for (unsigned int offset = 0; offset < 3; ++offset) read(base + offset);
    };
    all_registers();
    for (const unsigned int base : {lpt1, lpt2, lpt3}) {
        for (const unsigned int control : {0x01u, 0x04u, 0x0Fu, 0x10u, 0xC5u, 0x3Fu, 0x00u}) {
            write(base + 2, control);
            read(base + 2);
            read(base + 1);
            read(base);
        }
        // Written while the pins are inputs, driven once they are outputs.
        write(base + 2, 0x20);
        write(base, 0x5A);
        read(base);
        write(base + 2, 0x00);
        read(base);
        write(base + 1, 0x12);  // read-only
    }
    for (unsigned int data = 0; data < 8; ++data) {
        write(lpt2, data);
        for (const unsigned int control : {0x00u, 0x01u, 0x04u, 0x05u}) {
            write(lpt2 + 2, control);
            read(lpt2 + 1);
        }
    }
    read(0x300);
    write(0x300, 1);
    read(lpt1 + 3);
    std::mt19937 random(378);
    const benchrig::ScanWiring shift_register{2, 10, 3};
    for (const std::size_t length : {1u, 8u, 8u, 10u, 8u, 100u, 1007u, 8u})
        scan(shift_register, random_bits(random, length));
    scan({2, 10, 1}, random_bits(random, 12));   // clock on nStrobe: the register sees none
    scan({14, 11, 16}, random_bits(random, 9));  // control lines only
    scan({2, 10, 2}, "1010");                    // refused: SI and CLK one pin
    scan({2, 18, 3}, "1010");                    // refused: a ground pin
    write(lpt1 + 2, 0x20);
    scan(shift_register, "1100");  // refused: data pins are inputs
    write(lpt1 + 2, 0x00);
    scan(shift_register, random_bits(random, 16));
    all_registers();
    return steps;
}

// What each step gave, as text that names the step.
std::vector<std::string> run(ParallelPort& port, const std::vector<Step>& steps) {
    std::vector<std::string> results;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::read:
                results.push_back("read " + std::to_string(step.address) + ": " +
                                  std::to_string(port.read(step.address).result));
                break;
            case Step::write:
                results.push_back(
                    "write " + std::to_string(step.address) + ": " +
                    std::to_string(
                        port.write(step.address, static_cast<std::uint8_t>(step.value)).result));
                break;
            case Step::scan: {
                std::string out(step.datain.size(), '-');
                const auto outcome = benchrig::scan_through_pins(port, step.wiring, step.datain,
                                                                 std::span<char>(out));
                results.push_back("scan " + step.datain + ": " + std::to_string(outcome.result) +
                                  " " + out);
                break;
            }
        }
    }
    return results;
}

PortPlaces named_devices(const ServedPorts& served) {
    PortPlaces places;
    places.listed = {{lpt1, served.file(0)}, {lpt2, served.file(1)}, {lpt3, served.file(2)}};
    return places;
}

// A kernel's list of the three ports, as /proc/sys/dev/parport has it.
PortPlaces kernel_list(const ServedPorts& served) {
    const auto root = served.root() / "parport";
    const unsigned int bases[] = {lpt1, lpt2, lpt3};
    for (int i = 0; i < 3; ++i)
        benchrig_test::write_kernel_port(root, "parport" + std::to_string(i), bases[i], "none");
    PortPlaces places;
    places.parport_root = root.string();
    places.device_directory = served.dev().string();
    return places;
}

TEST(ServedPorts, EveryAccessAndScanGivesWhatTheSimulationGives) {
    struct Case {
        const char* what;
        PortPlaces (*places)(const ServedPorts&);
    };
    for (const Case& c : {Case{"devices named in the bench file", named_devices},
                          Case{"ports found in the kernel's list", kernel_list}}) {
        SCOPED_TRACE(c.what);
        ServedPorts served(benchrig::default_bench());
        BENCHRIG_SKIP_WITHOUT_FUSE(served);
        benchrig::sim::SimulatedParallelPort simulated(benchrig::default_bench().parallel_port);
        PpdevPorts ppdev(c.places(served));
        const std::vector<Step> steps = session();
        const std::vector<std::string> expected = run(simulated, steps);
        const std::vector<std::string> got = run(ppdev, steps);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "step " << i;
    }
}

TEST(ServedPorts, BoardPinsWiredToThePortSeeItThroughTheServedFile) {
    auto parsed =
        benchrig::load_bench_file(BENCHRIG_SOURCE_DIR "/examples/benches/board_bring_up.yaml");
    ASSERT_TRUE(parsed.model);
    ServedPorts served(*parsed.model);
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    PortPlaces places;
    places.listed = {{lpt1, served.file(0)}};
    PpdevPorts port(places);
    // BOOT (pin 6) hangs on D0; CPU_RST_N (pin 17) drives nAck (status bit 6).
    for (const int level : {0, 1, 0, 1}) {
        ASSERT_EQ(port.write(lpt1, static_cast<std::uint8_t>(level)).result, BENCHRIG_OK);
        auto jtag = served.bench().lock_jtag();
        ASSERT_EQ(jtag.backend.prepare_pin_read(6).result, BENCHRIG_OK);
        EXPECT_EQ(jtag.backend.read_pin(6).result, level) << "D0 at " << level;
    }
    for (const int level : {0, 1, 0}) {
        ASSERT_EQ(served.bench().lock_jtag().backend.set_pin(17, level).result, BENCHRIG_OK);
        const PortAccess status = port.read(lpt1 + 1);
        ASSERT_GE(status.result, 0);
        EXPECT_EQ((status.result >> 6) & 1, level) << "CPU_RST_N at " << level;
    }
}

TEST(ServedPorts, ASecondClaimerIsToldOnceAndTheClaimEndsWithItsHolder) {
    ServedPorts served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    PortPlaces places;
    places.listed = {{lpt2, served.file(1)}};
    auto holder = std::make_unique<PpdevPorts>(places);
    ASSERT_GE(holder->read(lpt2 + 1).result, 0);

    PpdevPorts second(places);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.read(lpt2 + 1).result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(second.write(lpt2, 1).result, BENCHRIG_E_UNREACHABLE);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "benchrig: parallel_ports: ppdev: port 0x278 (" + served.file(1) +
                           "): claimed by another program (PPCLAIM: device or resource busy); "
                           "its calls fail with BENCHRIG_E_UNREACHABLE (-13)\n");

    holder.reset();  // releases the claim
    PpdevPorts third(places);
    EXPECT_GE(third.read(lpt2 + 1).result, 0);
}

TEST(ServedPorts, ADeviceThatGoesAwayIsToldOnceAndItsMountIsGone) {
    ServedPorts served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    PortPlaces places;
    places.listed = {{lpt1, served.file(0)}};
    PpdevPorts port(places);
    ASSERT_GE(port.read(lpt1 + 1).result, 0);

    served.stop();
    EXPECT_FALSE(benchrig_test::mounted(served.dev()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.read(lpt1 + 1).result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(port.write(lpt1, 0x01).result, BENCHRIG_E_UNREACHABLE);
    std::string out = "untouched";
    const auto scan = benchrig::scan_through_pins(port, {2, 10, 3}, "101", std::span<char>(out));
    EXPECT_EQ(scan.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(out, "untouched");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "benchrig: parallel_ports: ppdev: port 0x378 (" + served.file(0) +
                           "): went away (PPRSTATUS: transport endpoint is not connected); its "
                           "calls fail with BENCHRIG_E_UNREACHABLE (-13)\n");
}

// The ioctls beside the registers, as ppdev answers them: the mode, phase,
// flags and modes without a claim, each open file its own; everything else
// only with the claim; PPEXCL's registration rules; PPNEGOT, the timeouts
// and the interrupt calls.
TEST(ServedPorts, EveryIoctlAnswersAsPpdevDoes) {
    ServedPorts served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const auto open_port = [&] { return ::open(served.file(2).c_str(), O_RDWR | O_CLOEXEC); };
    const auto error_of = [](int fd, unsigned long request, void* argument) {
        return ::ioctl(fd, request, argument) == 0 ? 0 : errno;
    };
    const int first = open_port();
    const int second = open_port();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    int value = 0;
    EXPECT_EQ(error_of(first, PPGETMODE, &value), 0);
    EXPECT_EQ(value, IEEE1284_MODE_COMPAT);
    value = IEEE1284_MODE_NIBBLE;
    EXPECT_EQ(error_of(first, PPSETMODE, &value), 0);
    EXPECT_EQ(error_of(first, PPGETPHASE, &value), 0);
    EXPECT_EQ(value, 5) << "a reverse mode starts in IEEE1284_PH_REV_IDLE";
    EXPECT_EQ(error_of(second, PPGETMODE, &value), 0);
    EXPECT_EQ(value, IEEE1284_MODE_COMPAT) << "each open file has its own mode";
    value = PP_FASTREAD | 0x1;
    EXPECT_EQ(error_of(first, PPSETFLAGS, &value), 0);
    EXPECT_EQ(error_of(first, PPGETFLAGS, &value), 0);
    EXPECT_EQ(value, PP_FASTREAD);
    unsigned int modes = 0;
    EXPECT_EQ(error_of(first, PPGETMODES, &modes), 0);
    EXPECT_EQ(modes, unsigned{PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE});

    // Without the claim.
    unsigned char byte = 0;
    EXPECT_EQ(error_of(first, PPRDATA, &byte), EINVAL);
    EXPECT_EQ(error_of(first, PPRELEASE, nullptr), EINVAL);
    value = IEEE1284_MODE_COMPAT;
    EXPECT_EQ(error_of(first, PPNEGOT, &value), EINVAL);

    // A file that asked for the port alone cannot register beside another.
    EXPECT_EQ(error_of(second, PPCLAIM, nullptr), 0);
    EXPECT_EQ(error_of(second, PPEXCL, nullptr), EINVAL) << "too late: registered";
    EXPECT_EQ(error_of(first, PPEXCL, nullptr), 0);
    EXPECT_EQ(error_of(first, PPCLAIM, nullptr), ENXIO);
    ::close(second);
    EXPECT_EQ(error_of(first, PPCLAIM, nullptr), 0);
    EXPECT_EQ(error_of(first, PPCLAIM, nullptr), EINVAL) << "claimed twice";
    EXPECT_EQ(error_of(first, PPEXCL, nullptr), 0) << "asked for again: no error";

    // With it.
    value = IEEE1284_MODE_COMPAT;
    EXPECT_EQ(error_of(first, PPNEGOT, &value), 0);
    EXPECT_EQ(error_of(first, PPGETMODE, &value), 0);
    EXPECT_EQ(value, IEEE1284_MODE_COMPAT);
    value = IEEE1284_MODE_ECP;
    EXPECT_EQ(error_of(first, PPNEGOT, &value), EIO) << "no IEEE 1284 peripheral answers";
    timeval timeout{};
    EXPECT_EQ(error_of(first, PPGETTIME, &timeout), 0);
    EXPECT_EQ(timeout.tv_sec, 5);
    timeout = {.tv_sec = 1, .tv_usec = 250000};
    EXPECT_EQ(error_of(first, PPSETTIME, &timeout), 0);
    timeout = {};
    EXPECT_EQ(error_of(first, PPGETTIME, &timeout), 0);
    EXPECT_EQ(timeout.tv_sec, 1);
    EXPECT_EQ(timeout.tv_usec, 250000);
    timeout = {.tv_sec = 0, .tv_usec = 0};
    EXPECT_EQ(error_of(first, PPSETTIME, &timeout), EINVAL);
    byte = 0x0F;
    EXPECT_EQ(error_of(first, PPWCTLONIRQ, &byte), 0);
    value = -1;
    EXPECT_EQ(error_of(first, PPCLRIRQ, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(error_of(first, PPYIELD, nullptr), 0);
    EXPECT_EQ(error_of(first, _IO(PP_IOCTL, 0x7f), nullptr), EINVAL) << "no such ioctl";
    EXPECT_EQ(error_of(first, PPRELEASE, nullptr), 0);
    ::close(first);
}

}  // namespace
