// The ppdev back end's faults, on fixtures of the kernel's port list and on
// files that are no ppdev device: each is one line on stderr, said once,
// and the documented results; and what a bench file may say of it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/ppdev/kernel_port_list.hpp"
#include "backends/ppdev/ppdev_ports.hpp"
#include "bench_file/bench_file.hpp"
#include "ppdev_test_files.hpp"

namespace {

namespace fs = std::filesystem;
using benchrig::ppdev::PortPlaces;
using benchrig::ppdev::PpdevPorts;

constexpr const char* prefix = "benchrig: parallel_ports: ppdev: ";
constexpr const char* consequence = "; its calls fail with BENCHRIG_E_UNREACHABLE (-13)\n";

class Fixture {
  public:
    Fixture() {
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::create_directory(root_ / "dev");
    }
    // A port of the kernel's list: its directory under <root>/parport.
    void kernel_port(const std::string& name, unsigned int base, const std::string& active) {
        benchrig_test::write_kernel_port(root_ / "parport", name, base, active);
    }
    // A plain file under <root>/dev, which takes no ppdev ioctl.
    std::string plain_file(const std::string& name,
                           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        const fs::path path = root_ / "dev" / name;
        std::ofstream(path) << "";
        fs::permissions(path, perms);
        return path.string();
    }
    PortPlaces places(std::vector<benchrig::ppdev::ListedPort> listed = {}) const {
        PortPlaces places;
        places.parport_root = (root_ / "parport").string();
        places.device_directory = (root_ / "dev").string();
        places.listed = std::move(listed);
        return places;
    }
    std::string parport_root() const { return (root_ / "parport").string(); }
    std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

  private:
    benchrig_test::TemporaryDirectory directory_;
    const fs::path root_ = directory_.path();
};

struct Accesses {
    int read = 0;
    int write = 0;
    std::string printed;
};

// A read and a write of the port at 0x378, then both again: the second
// pair must print nothing more.
Accesses reach_twice(PortPlaces places) {
    PpdevPorts ports(std::move(places));
    testing::internal::CaptureStderr();
    Accesses got;
    got.read = ports.read(0x378).result;
    got.write = ports.write(0x378 + 2, 0x01).result;
    EXPECT_EQ(ports.read(0x378 + 1).result, got.read);
    EXPECT_EQ(ports.write(0x378, 0x01).result, got.write);
    got.printed = testing::internal::GetCapturedStderr();
    return got;
}

TEST(PpdevFaults, EachIsOneLineOnceAndTheDocumentedResults) {
    struct Case {
        const char* what;
        void (*arrange)(Fixture&);
        std::vector<benchrig::ppdev::ListedPort> (*listed)(const Fixture&);
        int result;
        std::string (*line)(const Fixture&);
    };
    const auto none = [](const Fixture&) { return std::vector<benchrig::ppdev::ListedPort>{}; };
    const Case cases[] = {
        {"no list of ports at all", [](Fixture&) {}, none, BENCHRIG_E_BAD_ADDRESS,
         [](const Fixture& f) {
             return std::string(prefix) + "the kernel lists no parallel port in " +
                    f.parport_root() +
                    " (no such file or directory; is a parallel-port driver such as parport_pc "
                    "loaded?); every port address fails with BENCHRIG_E_BAD_ADDRESS (-4)\n";
         }},
        {"a port the bench file lists that the kernel does not",
         [](Fixture& f) { f.kernel_port("parport0", 0x278, "none"); },
         [](const Fixture&) {
             return std::vector<benchrig::ppdev::ListedPort>{{0x378, ""}};
         },
         BENCHRIG_E_UNREACHABLE,
         [](const Fixture& f) {
             return std::string(prefix) +
                    "port 0x378: the kernel lists no parallel port at 0x378 in " +
                    f.parport_root() +
                    " (it lists 0x278 (parport0)); give the port's device in the bench file "
                    "(device:)" +
                    consequence;
         }},
        {"no device", [](Fixture& f) { f.kernel_port("parport0", 0x378, "none"); }, none,
         BENCHRIG_E_UNREACHABLE,
         [](const Fixture& f) {
             return std::string(prefix) + "port 0x378 (" + f.dev("parport0") +
                    "): no such device (is the ppdev module loaded?)" + consequence;
         }},
        {"claimed by another program, as the kernel's list says",
         [](Fixture& f) {
             f.kernel_port("parport0", 0x378, "lp0");
             f.plain_file("parport0");
         },
         none, BENCHRIG_E_UNREACHABLE,
         [](const Fixture& f) {
             return std::string(prefix) + "port 0x378 (" + f.dev("parport0") +
                    "): claimed by another program (the kernel names lp0 as its holder)" +
                    consequence;
         }},
        {"a device that is no ppdev device", [](Fixture& f) { f.plain_file("not-a-port"); },
         [](const Fixture& f) {
             return std::vector<benchrig::ppdev::ListedPort>{{0x378, f.dev("not-a-port")}};
         },
         BENCHRIG_E_UNREACHABLE,
         [](const Fixture& f) {
             return std::string(prefix) + "port 0x378 (" + f.dev("not-a-port") +
                    "): it is no ppdev device (PPCLAIM: inappropriate ioctl for device)" +
                    consequence;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        c.arrange(fixture);
        const Accesses got = reach_twice(fixture.places(c.listed(fixture)));
        EXPECT_EQ(got.read, c.result);
        EXPECT_EQ(got.write, c.result);
        EXPECT_EQ(got.printed, c.line(fixture));
    }
}

TEST(PpdevFaults, NoPermissionNamesTheLpGroup) {
    Fixture fixture;
    const std::string device = fixture.plain_file("parport0");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root opens any file: the child gives up root as a user outside
        // the lp group would be.
        ::dup2(pipe_ends[1], 2);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        PpdevPorts ports(fixture.places({{0x378, device}}));
        const int result = ports.read(0x378).result;
        ::_exit(result == BENCHRIG_E_UNREACHABLE ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string printed;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, n);
    ::close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_EQ(printed, std::string(prefix) + "port 0x378 (" + device +
                           "): no permission to open it; add the user to the lp group (sudo "
                           "adduser $USER lp) and log in again" +
                           consequence);
}

TEST(PpdevFaults, AccessesTheContractRefusesNeverOpenTheDevice) {
    Fixture fixture;
    PpdevPorts ports(fixture.places({{0x378, fixture.dev("absent")}}));
    testing::internal::CaptureStderr();
    const auto status_write = ports.write(0x379, 0x12);
    EXPECT_EQ(status_write.result, BENCHRIG_E_BAD_ADDRESS);
    EXPECT_EQ(status_write.refusal, "status register is read-only");
    EXPECT_EQ(ports.read(0x37B).result, BENCHRIG_E_BAD_ADDRESS);
    EXPECT_EQ(ports.read(0x377).result, BENCHRIG_E_BAD_ADDRESS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(KernelPortList, PortsInTheOrderOfTheirNumbersAndNothingElse) {
    Fixture fixture;
    fixture.kernel_port("parport10", 0xE800, "none");
    fixture.kernel_port("parport2", 0x3BC, "none");
    fixture.kernel_port("parport0", 0x378, "ppdev0");
    fixture.kernel_port("parportx", 0x278, "none");  // not a port's name
    fs::create_directories(fs::path(fixture.parport_root()) / "default");
    const auto list = benchrig::ppdev::kernel_ports(fixture.parport_root());
    EXPECT_EQ(list.failure, "");
    EXPECT_EQ(benchrig::ppdev::listed_ports_text(list),
              "0x378 (parport0), 0x3BC (parport2), 0xE800 (parport10)");
    EXPECT_EQ(benchrig::ppdev::active_device(fixture.parport_root(), "parport0"), "ppdev0");
}

TEST(PpdevBenchFile, KeysAndWhatTheyMayHold) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> diagnostics;
    };
    const std::string head = "version: 1\nbackends:\n  parallel_ports:\n    name: ppdev\n";
    const Case cases[] = {
        {"both paths and a device per port",
         head + "    parport_root: /tmp/p\n    device_directory: /tmp/d\nparallel_ports:\n"
                "  - {address: 0x378, device: /dev/parport1}\n",
         {}},
        {"empty paths",
         head + "    parport_root: ''\n    device_directory: ''\n",
         {"bench.yaml:5: backends.parallel_ports.parport_root: an empty path",
          "bench.yaml:6: backends.parallel_ports.device_directory: an empty path"}},
        {"an unknown key",
         head + "    device: /dev/parport0\n",
         {"bench.yaml:5: backends.parallel_ports.device: unknown key (did you mean "
          "'device_directory'?)"}},
        {"what is plugged in follows the simulation's rules",
         head + "parallel_ports:\n  - address: 0x378\n"
                "    jtag_cable: {tck: 3, tms: 3, tdi: 2, tdo: 13}\n",
         {"bench.yaml:7: parallel_ports[0].jtag_cable.tms: TMS and TCK are one pin"}},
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
