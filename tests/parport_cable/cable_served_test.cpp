// The parport_cable back end against the simulated chain behind a simulated
// cable on a port served as a ppdev file (through the kernel's FUSE ioctl
// path): every call gives exactly what the in-process simulation gives, for
// each cable of the table; a parallel-port
// family on the same port shares the device; and each fault (no such
// device or port, a port claimed by another, a device that goes away in
// the middle of a scan, a chain whose IDCODEs are not the bench file's) is
// one line, said once, and the documented results.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/chain_detection.hpp"
#include "backends/ppdev/ppdev_ports.hpp"
#include "bench/bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "model/parport_cables.hpp"
#include "served_ports.hpp"

namespace {

using benchrig::BenchModel;
using benchrig::CableWiring;
using benchrig::Family;
using benchrig::JtagOutcome;
using benchrig::ScanPath;
using benchrig_test::ServedPorts;

constexpr unsigned int lpt3 = BENCHRIG_PPORT_LPT3;  // the built-in bench's empty port
constexpr int lpt3_index = 2;
constexpr const char* prefix = "benchrig: jtag: parport_cable: ";
constexpr const char* consequence = "; JTAG calls fail with BENCHRIG_E_UNREACHABLE (-13)\n";

const CableWiring& cable(std::string_view name) { return *benchrig::find_cable(name); }

// The built-in bench with `wiring` on its empty port, as the simulation
// plugs a cable in: the bench benchrig-serve serves.
BenchModel served_bench(const CableWiring& wiring) {
    BenchModel model = benchrig::default_bench();
    model.parallel_port.ports[lpt3_index].jtag_cable = benchrig::plugged_cable(wiring);
    return model;
}

// The built-in bench with its chain on the parport_cable back end.
BenchModel cable_bench(std::string_view cable_name,
                       std::vector<std::pair<std::string, benchrig::SettingValue>> settings) {
    BenchModel model = benchrig::default_bench();
    benchrig::BackendChoice& jtag = model.backend(Family::jtag);
    jtag.name = "parport_cable";
    jtag.settings.path = "backends.jtag";
    jtag.settings.values["cable"] = std::string(cable_name);
    for (auto& [key, value] : settings) jtag.settings.values[key] = std::move(value);
    return model;
}

BenchModel cable_on(const ServedPorts& served, std::string_view cable_name) {
    return cable_bench(cable_name, {{"device", served.file(lpt3_index)}});
}

// One call of the JTAG family.
struct Call {
    enum Kind { reset, scan_ir, scan_dr, set_pin, get_pin } kind = reset;
    std::string bits{};
    unsigned int pin = 0;
    int level = 0;
};

JtagOutcome run(benchrig::JtagChain& chain, const Call& call) {
    switch (call.kind) {
        case Call::reset:
            return chain.reset();
        case Call::scan_ir:
            return chain.scan(ScanPath::instruction, call.bits);
        case Call::scan_dr:
            return chain.scan(ScanPath::data, call.bits);
        case Call::set_pin:
            return chain.set_pin(call.pin, call.level);
        case Call::get_pin: {
            JtagOutcome prepared = chain.prepare_pin_read(call.pin);
            return prepared.result < 0 ? prepared : chain.read_pin(call.pin);
        }
    }
    return {};
}

std::string random_bits(std::mt19937& random, std::size_t count) {
    std::string bits;
    for (std::size_t i = 0; i < count; ++i) bits.push_back(random() % 2 ? '1' : '0');
    return bits;
}

// The IDCODEs at power-on, IR captures and loads of every length around
// the paths' (12 IR bits, 65 DR bits), the longest scan, every pin driven
// and sensed at both levels through EXTEST, pins that are inputs or none,
// and raw scans after the pin calls.
std::vector<Call> session() {
    std::mt19937 random(7);
    std::vector<Call> calls{{Call::scan_dr, std::string(65, '0')}, {Call::reset}};
    for (const std::size_t length : {1u, 3u, 11u, 12u, 13u, 40u})
        calls.push_back({Call::scan_ir, random_bits(random, length)});
    for (const std::size_t length : {1u, 2u, 64u, 65u, 66u, 300u, 1007u})
        calls.push_back({Call::scan_dr, random_bits(random, length)});
    calls.push_back({Call::reset});
    for (const unsigned int pin : {0u, 1u, 3u, 11u, 12u, 13u, 21u, 25u, 26u}) {
        for (const int level : {1, 0}) {
            calls.push_back({Call::set_pin, {}, pin, level});
            for (const unsigned int sensed : {1u, 2u, 3u, 4u, 26u, 30u})
                calls.push_back({Call::get_pin, {}, sensed});
        }
    }
    calls.push_back({Call::scan_dr, std::string(100, '0')});
    calls.push_back({Call::scan_ir, std::string(12, '1')});
    calls.push_back({Call::reset});
    calls.push_back({Call::scan_dr, random_bits(random, 100)});
    return calls;
}

void expect_same_session(benchrig::JtagChain& expected, benchrig::JtagChain& got) {
    const std::vector<Call> calls = session();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        const JtagOutcome want = run(expected, calls[i]);
        const JtagOutcome have = run(got, calls[i]);
        ASSERT_EQ(have.result, want.result) << have.scan_out;
        EXPECT_EQ(have.scan_out, want.scan_out);
    }
}

TEST(CableServed, EveryCallGivesWhatTheSimulationGives) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    benchrig::Bench simulated = benchrig::build_bench(benchrig::default_bench());
    benchrig::Bench through_cable = benchrig::build_bench(cable_on(served, "dlc5"));
    expect_same_session(simulated.lock_jtag().backend, through_cable.lock_jtag().backend);
}

// Every cable of the table, simulated as the table wires it: the served
// chain read through its pins and inversions, IDCODEs, an IR capture and a
// BYPASS scan.
TEST(CableServed, EachCableReachesTheChainThroughItsOwnPins) {
    for (const CableWiring& wiring : benchrig::cable_wirings()) {
        SCOPED_TRACE(std::string(wiring.name));
        ServedPorts served(served_bench(wiring));
        BENCHRIG_SKIP_WITHOUT_FUSE(served);
        benchrig::Bench simulated = benchrig::build_bench(benchrig::default_bench());
        benchrig::Bench through_cable = benchrig::build_bench(cable_on(served, wiring.name));
        for (const Call& call :
             {Call{Call::reset}, Call{Call::scan_dr, std::string(65, '1')},
              Call{Call::scan_ir, std::string(12, '1')}, Call{Call::scan_dr, "0101"}}) {
            const JtagOutcome want = run(simulated.lock_jtag().backend, call);
            const JtagOutcome have = run(through_cable.lock_jtag().backend, call);
            EXPECT_EQ(have.result, want.result) << have.scan_out;
            EXPECT_EQ(have.scan_out, want.scan_out);
        }
    }
}

// The parallel ports on ppdev and the cable on one of them: one device,
// one claim, one lock; the port's other data pins keep what the script
// wrote while the cable clocks the chain.
TEST(CableServed, AParallelPortFamilyOnTheSamePortSharesItsDevice) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    BenchModel model = cable_on(served, "dlc5");
    model.backend(Family::parallel_ports).name = "ppdev";
    model.parallel_port.ports[lpt3_index].device = served.file(lpt3_index);
    benchrig::Bench bench = benchrig::build_bench(model);
    EXPECT_EQ(bench.jtag.mutex, bench.ports.mutex);
    // D7 (pin 9) is none of the DLC5's lines.
    ASSERT_EQ(bench.lock_ports().backend.write(lpt3, 0x80).result, BENCHRIG_OK);
    const JtagOutcome reset = bench.lock_jtag().backend.reset();
    ASSERT_EQ(reset.result, BENCHRIG_OK) << reset.scan_out;
    const JtagOutcome scan = bench.lock_jtag().backend.scan(ScanPath::data, std::string(65, '0'));
    EXPECT_EQ(scan.result, 65) << scan.scan_out;
    const benchrig::PortAccess data = bench.lock_ports().backend.read(lpt3);
    ASSERT_GE(data.result, 0);
    // D7 as written, PROG (D4) high as the cable holds it, TCK (D1) low.
    EXPECT_EQ(data.result & 0x80, 0x80);
    EXPECT_EQ(data.result & 0x10, 0x10);
    EXPECT_EQ(data.result & 0x02, 0);
}

// A fault's line, printed once for every call that meets it; a scan's
// text starts with `said_by`.
void expect_fault_once(benchrig::Bench& bench, const std::string& line,
                       std::string_view said_by = "parport_cable: ") {
    testing::internal::CaptureStderr();
    const JtagOutcome reset = bench.lock_jtag().backend.reset();
    const JtagOutcome scan = bench.lock_jtag().backend.scan(ScanPath::data, "0101");
    const JtagOutcome pin = bench.lock_jtag().backend.set_pin(11, 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reset.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(scan.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_TRUE(scan.scan_out.starts_with(said_by)) << scan.scan_out;
    EXPECT_EQ(pin.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(printed, prefix + line + consequence);
}

TEST(CableFaults, NoSuchDeviceOrPort) {
    benchrig_test::TemporaryDirectory root;
    benchrig_test::write_kernel_port(root.path() / "parport", "parport0", 0x278, "none");
    const std::string missing = (root.path() / "parport9").string();
    benchrig::Bench by_device = benchrig::build_bench(cable_bench("dlc5", {{"device", missing}}));
    expect_fault_once(by_device, "the dlc5 cable on the device " + missing +
                                     ": no such device (is the ppdev module loaded?)");
    const std::string kernel = (root.path() / "parport").string();
    benchrig::Bench by_address = benchrig::build_bench(
        cable_bench("wiggler", {{"address", 0x378LL}, {"parport_root", kernel}}));
    expect_fault_once(by_address,
                      "the wiggler cable on port 0x378: the kernel lists no parallel "
                      "port at 0x378 in " +
                          kernel +
                          " (it lists 0x278 (parport0)); give the port's device in "
                          "the bench file (device:)");
}

TEST(CableFaults, APortClaimedByAnotherProgram) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    benchrig::ppdev::PortPlaces places;
    places.listed = {{lpt3, served.file(lpt3_index)}};
    benchrig::ppdev::PpdevPorts holder(places);
    ASSERT_GE(holder.read(lpt3 + 1).result, 0);
    benchrig::Bench bench = benchrig::build_bench(
        cable_bench("dlc5", {{"address", 0x3BCLL}, {"device", served.file(lpt3_index)}}));
    expect_fault_once(bench, "the dlc5 cable on port 0x3BC (" + served.file(lpt3_index) +
                                 "): claimed by another program (PPCLAIM: device or resource "
                                 "busy)");

    // A holder the kernel's list names is told of without a claim, which
    // would wait.
    benchrig_test::TemporaryDirectory root;
    benchrig_test::write_kernel_port(root.path() / "parport", "parport2", lpt3, "ppdev0");
    benchrig::Bench listed = benchrig::build_bench(
        cable_bench("dlc5", {{"address", 0x3BCLL},
                             {"parport_root", (root.path() / "parport").string()},
                             {"device_directory", served.dev().string()}}));
    expect_fault_once(listed, "the dlc5 cable on port 0x3BC (" + served.file(lpt3_index) +
                                  "): claimed by another program (the kernel names ppdev0 as "
                                  "its holder)");
}

TEST(CableFaults, ADeviceThatGoesAwayInTheMiddleOfAScan) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    benchrig::Bench bench = benchrig::build_bench(cable_on(served, "dlc5"));
    ASSERT_EQ(bench.lock_jtag().backend.reset().result, BENCHRIG_OK);
    // Longest scans, one after another, until the server is gone: the scan
    // under way when it goes fails, and so does every call after it.
    std::atomic<bool> scanning{false};
    std::thread stopper([&] {
        while (!scanning) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        served.stop();
    });
    testing::internal::CaptureStderr();
    JtagOutcome scan;
    for (int i = 0; i < 1000 && scan.result >= 0; ++i) {
        scanning = true;
        scan = bench.lock_jtag().backend.scan(ScanPath::data, std::string(1007, '1'));
    }
    stopper.join();
    const JtagOutcome after = bench.lock_jtag().backend.scan(ScanPath::instruction, "1");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scan.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(after.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(after.scan_out, scan.scan_out);
    const std::string start = prefix + std::string("the dlc5 cable on the device ") +
                              served.file(lpt3_index) + ": went away (";
    EXPECT_TRUE(printed.starts_with(start)) << printed;
    // The ioctl under way when the server went gets ECONNABORTED, one
    // after it ENOTCONN.
    EXPECT_TRUE(
        printed.ends_with(": software caused connection abort)" + std::string(consequence)) ||
        printed.ends_with(": transport endpoint is not connected)" + std::string(consequence)))
        << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// A forked child's first JTAG call closes its copy of the parent's device
// and claims the port itself, which the parent holds: it fails as another
// program's would, and the parent's chain goes on.
TEST(CableServed, AForkedChildDoesNotUseTheParentsClaim) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    benchrig::Bench bench = benchrig::build_bench(cable_on(served, "dlc5"));
    ASSERT_EQ(bench.lock_jtag().backend.reset().result, BENCHRIG_OK);
    const std::string expected = prefix + std::string("the dlc5 cable on the device ") +
                                 served.file(lpt3_index) +
                                 ": claimed by another program (PPCLAIM: device or resource "
                                 "busy)" +
                                 consequence;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], STDERR_FILENO);
        const JtagOutcome reset = bench.lock_jtag().backend.reset();
        ::_exit(reset.result == BENCHRIG_E_UNREACHABLE ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string printed;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(printed, expected);
    const JtagOutcome scan = bench.lock_jtag().backend.scan(ScanPath::data, std::string(65, '0'));
    EXPECT_EQ(scan.result, 65) << scan.scan_out;
}

TEST(CableFaults, AChainWhoseIdcodesAreNotTheBenchFiles) {
    BenchModel other = served_bench(cable("dlc5"));
    other.jtag.chain[1].idcode = 0x21024589;  // BR-PX24's, one revision on
    ServedPorts served(other);
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    benchrig::Bench bench = benchrig::build_bench(cable_on(served, "dlc5"));
    expect_fault_once(
        bench, "the chain behind the dlc5 cable on the device " + served.file(lpt3_index) +
                   " does not read as the bench file describes it: after reset its data path "
                   "reads 00010100110100110111000101101011001000010000001001000101100010010, not "
                   "the IDCODEs 00010100110100110111000101101011001000010000001001000101100001110; "
                   "nothing is driven on it");
}

// The built-in bench with its chain left to detection on the cable at
// `device`: no device, no board.
BenchModel detecting_on(std::string_view cable_name, const std::string& device) {
    BenchModel model = cable_bench(cable_name, {{"device", device}});
    model.jtag = {};
    model.jtag.detect = true;
    return model;
}

// A chain left to detection is found through the cable as the served bench
// describes it, and then runs as the simulation of that bench does; with
// no board it has no pin device.
TEST(CableDetection, AChainLeftToDetectionIsFoundAndRunsAsTheSimulationDoes) {
    ServedPorts served(served_bench(cable("dlc5")));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const BenchModel model = detecting_on("dlc5", served.file(lpt3_index));
    const benchrig::ChainDetection detection = benchrig::detect_chain(model);
    ASSERT_TRUE(detection.runs()) << detection.failure;
    const BenchModel described = benchrig::default_bench();
    ASSERT_EQ(detection.model->chain.size(), described.jtag.chain.size());
    for (std::size_t i = 0; i < described.jtag.chain.size(); ++i) {
        EXPECT_EQ(detection.model->chain[i].idcode, described.jtag.chain[i].idcode);
        EXPECT_EQ(detection.model->chain[i].ir_length, described.jtag.chain[i].ir_length);
    }

    benchrig::Bench simulated = benchrig::build_bench(described);
    benchrig::Bench detected = benchrig::build_bench(model);
    std::mt19937 random(11);
    for (const Call& call : {Call{Call::reset}, Call{Call::scan_dr, std::string(65, '1')},
                             Call{Call::scan_ir, std::string(12, '1')}, Call{Call::scan_dr, "0101"},
                             Call{Call::scan_ir, random_bits(random, 13)}, Call{Call::reset},
                             Call{Call::scan_dr, random_bits(random, 100)}}) {
        const JtagOutcome want = run(simulated.lock_jtag().backend, call);
        const JtagOutcome have = run(detected.lock_jtag().backend, call);
        EXPECT_EQ(have.result, want.result) << have.scan_out;
        EXPECT_EQ(have.scan_out, want.scan_out);
    }
    EXPECT_EQ(detected.lock_jtag().backend.set_pin(11, 1).result, BENCHRIG_E_BAD_PIN);
}

// No cable's chain on the port: TDO reads what the port's input pulls it
// to. Detection says so, once, and every call fails.
TEST(CableDetection, ATdoHeldAt1Or0IsSaidSoOnceAndEveryCallFails) {
    const benchrig::ParsedBench empty = benchrig::parse_bench(
        "version: 1\nparallel_ports:\n  - address: 0x378\n"
        "  - address: 0x278\n    pulled_up: false\n",
        "empty.yaml");
    ASSERT_TRUE(empty.model);
    ServedPorts served(*empty.model);
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const std::string held_at[] = {
        "TDO reads 1 throughout: no device answers (no chain, the board unpowered, or TDO not "
        "connected)",
        "TDO reads 0 throughout: TDO is held low, or nothing drives it"};
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(held_at[port]);
        const BenchModel model = detecting_on("dlc5", served.file(port));
        EXPECT_EQ(benchrig::detect_chain(model).failure, held_at[port]);
        benchrig::Bench bench = benchrig::build_bench(model);
        expect_fault_once(bench, "chain detection: " + held_at[port], "chain detection: TDO");
    }
}

TEST(CableBenchFile, KeysAndWhatTheyMayHold) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> diagnostics;
    };
    const std::string chain =
        "jtag:\n  chain:\n    - name: U1\n      ir_length: 2\n      instructions:\n"
        "        - {name: EXTEST, opcode: '00', action: extest}\n"
        "        - {name: SAMPLE/PRELOAD, opcode: '01', action: sample_preload}\n"
        "        - {name: BYPASS, opcode: '11', action: bypass}\n"
        "      boundary:\n        - {function: input, pin: A, number: 1}\n"
        "  board:\n    pin_device: U1\n";
    const std::string head = "version: 1\nbackends:\n  jtag:\n    name: parport_cable\n";
    const Case cases[] = {
        {"a cable on a port by address",
         head + "    cable: dlc5\n    address: 0x378\n" + chain,
         {}},
        {"no cable, no port",
         head + chain,
         {"bench.yaml:3: backends.jtag.cable: name the cable on the port: one of " +
              benchrig::cable_names(),
          "bench.yaml:3: backends.jtag.address: name the cable's port: address (its base "
          "address, 0x378) or device (/dev/parport0)"}},
        {"a cable there is none of",
         head + "    cable: dlc6\n    device: ''\n" + chain,
         {"bench.yaml:5: backends.jtag.cable: no cable called dlc6 (there are: " +
              benchrig::cable_names() + ")",
          "bench.yaml:6: backends.jtag.device: an empty path"}},
        {"the ports on ppdev hold where the ports are",
         head +
             "    cable: dlc5\n    address: 0x378\n    parport_root: /tmp/p\n"
             "  parallel_ports: ppdev\n" +
             chain,
         {"bench.yaml:7: backends.jtag.parport_root: the parallel ports run on ppdev too and "
          "share their devices with the cable: give this under backends.parallel_ports"}},
        {"what the port says is plugged in is another cable",
         head + "    cable: byteblaster\n    address: 0x378\n  parallel_ports: ppdev\n" + chain +
             "parallel_ports:\n  - address: 0x378\n"
             "    jtag_cable: {tdi: 2, tck: 3, tms: 4, tdo: 13}\n",
         {"bench.yaml:22: parallel_ports[0].jtag_cable.tck: the byteblaster cable has tck on pin "
          "2, not 3",
          "bench.yaml:22: parallel_ports[0].jtag_cable.tms: the byteblaster cable has tms on pin "
          "3, not 4",
          "bench.yaml:22: parallel_ports[0].jtag_cable.tdi: the byteblaster cable has tdi on pin "
          "8, not 2",
          "bench.yaml:22: parallel_ports[0].jtag_cable.tdo: the byteblaster cable has tdo on pin "
          "11, not 13"}},
        {"a simulated port's cable named from the table",
         "version: 1\n" + chain +
             "parallel_ports:\n  - address: 0x378\n    jtag_cable: {cable: aspo}\n",
         {}},
        {"a cable named and its pins given, and one there is none of",
         "version: 1\n" + chain +
             "parallel_ports:\n  - address: 0x378\n    jtag_cable: {cable: dlc5, tck: 3}\n"
             "  - address: 0x278\n    jtag_cable: {cable: dlc7}\n",
         {"bench.yaml:16: parallel_ports[0].jtag_cable.tck: the cable's own pin: give the cable "
          "or its pins",
          "bench.yaml:18: parallel_ports[1].jtag_cable.cable: no cable called dlc7 (there are: " +
              benchrig::cable_names() + ")"}},
        {"the port holds another cable of the table",
         head + "    cable: wiggler\n    address: 0x378\n  parallel_ports: ppdev\n" + chain +
             "parallel_ports:\n  - address: 0x378\n    jtag_cable: {cable: dlc5}\n",
         {"bench.yaml:22: parallel_ports[0].jtag_cable.cable: the port holds the dlc5 cable, and "
          "the chain runs on the wiggler cable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = benchrig::parse_bench(c.text, "bench.yaml");
        std::vector<std::string> got;
        for (const auto& d : parsed.diagnostics) got.push_back(d.text());
        EXPECT_EQ(got, c.diagnostics);
        EXPECT_EQ(parsed.model.has_value(), c.diagnostics.empty());
    }
}

}  // namespace
