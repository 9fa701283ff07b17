// The resources back end's USB instruments through the library's entry
// points, against instruments served as usbtmc device files through the
// kernel's FUSE path (tests/usbtmc/served_usbtmc.hpp), found through the
// served sysfs tree: lookup by vendor, product and serial number, a device
// given directly, and every fault: no such device, no permission (another
// user), an unplug in the middle of a session and a replug, a read that
// timed out, a stalled endpoint; each said once, no call waiting past its
// timeout.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "debug_capture.hpp"
#include "gpib_resources_test_support.hpp"
#include "gpib_test_support.hpp"
#include "served_usbtmc.hpp"

namespace benchrig_test {
namespace {

namespace fs = std::filesystem;
using benchrig::BenchModel;

const std::string supply_id = "Benchrig,PS-3005,SIM0001,1.0";
const std::string meter_id = "Benchrig,DM-4050,SIM0002,1.0";
// The default bench's instruments as the served files present them.
const std::string supply_usb = "USB0::0x1209::0x4005::SIM0001::INSTR";
const std::string meter_usb = "USB0::0x1209::0x4016::SIM0002::INSTR";
constexpr const char* prefix = "benchrig: gpib: resources: ";

// The default bench, its meter answering `meter_delay_ms` after each query,
// served as usbtmc files.
BenchModel served_bench(int meter_delay_ms = 0) {
    BenchModel model = benchrig::default_bench();
    model.instruments[1].model.response_delay_ms = meter_delay_ms;
    return model;
}

// In place of the process's bench: the default bench on the resources back
// end with the supply and the meter where `place` puts them (their
// resource, or their device), the usbtmc devices looked up in `sysfs`
// (the served tree unless given) and opened in the served device directory.
void install(const ServedUsbtmc& served, const std::function<void(BenchModel&)>& place,
             const std::string& sysfs = {}) {
    BenchModel model = resources_bench();
    auto& gpib = model.backend(benchrig::Family::gpib);
    gpib.settings.path = "backends.gpib";
    gpib.settings.values["usbtmc_sysfs_root"] =
        sysfs.empty() ? (served.root() / "sys").string() : sysfs;
    gpib.settings.values["usbtmc_device_directory"] = (served.root() / "dev").string();
    model.instruments[0].resource = supply_usb;
    model.instruments[1].resource = meter_usb;
    place(model);
    benchrig::process_bench() = benchrig::build_bench(model);
    benchrig::library_settings().reset();
}

void at_served_resources(BenchModel&) {}

std::string class_directory(const ServedUsbtmc& served) {
    return (served.root() / "sys/class/usbmisc").string();
}

TEST(GpibUsbtmc, InstrumentsAreFoundByTheirUsbIdentityHexOrDecimalOrAtTheirDevice) {
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    struct Case {
        const char* what;
        std::function<void(BenchModel&)> place;
        std::string supply_route;
    };
    const Case cases[] = {
        {"hex, as the served file names them", at_served_resources, supply_usb},
        {"decimal, lower case, the interface and INSTR given or not",
         [](BenchModel& m) {
             m.instruments[0].resource = "usb::4617::16389::SIM0001::0::instr";
             m.instruments[1].resource = "USB1::0x1209::0x4016::SIM0002";
         },
         "usb::4617::16389::SIM0001::0::instr"},
        {"the device given directly",
         [&](BenchModel& m) {
             m.instruments[0].resource.clear();
             m.instruments[0].device = served.device(0);
         },
         served.device(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install(served, c.place);
        Reply reply;
        EXPECT_EQ(printed_with_debug(set_debug_gpib, 1, [&] { reply = query(supply, "*IDN?"); }),
                  "gpib: write 5 \"*IDN?\" (5 bytes)\n"
                  "gpib: write 5 via " +
                      c.supply_route +
                      "\n"
                      "gpib: read 5 -> \"" +
                      supply_id + "\" (" + std::to_string(supply_id.size()) +
                      " bytes)\n"
                      "gpib: read 5 via " +
                      c.supply_route + "\n");
        EXPECT_EQ(reply.result, static_cast<int>(supply_id.size()));
        EXPECT_EQ(reply_to(meter, "*IDN?"), meter_id);
        // The meter reads what the supply puts out, through both devices.
        EXPECT_EQ(write(supply, "VOLT 2.5;OUTP ON;*OPC?"), 22);
        EXPECT_EQ(read(supply).text, "1");
        EXPECT_NE(reply_to(meter, "MEAS:VOLT:DC?").find("E+00"), std::string::npos);
    }
}

TEST(GpibUsbtmc, ADeviceThatIsNotThereIsOneLineNamingWhatIsThere) {
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const std::string listed =
        " (there are: usbtmc0, 0x1209:0x4005 serial SIM0001; usbtmc1, "
        "0x1209:0x4016 serial SIM0002)";
    const std::string missing = (served.root() / "dev/usbtmc7").string();
    struct Case {
        const char* what;
        std::function<void(BenchModel&)> place;
        std::string sysfs;
        std::string line;
    };
    const Case cases[] = {
        {"another serial number",
         [](BenchModel& m) { m.instruments[0].resource = "USB::0x1209::0x4005::SIM0009::INSTR"; },
         "",
         "5 at USB::0x1209::0x4005::SIM0009::INSTR: no usbtmc device in " +
             class_directory(served) + " is 0x1209:0x4005 with serial SIM0009" + listed},
        {"another interface",
         [](BenchModel& m) {
             m.instruments[0].resource = "USB::0x1209::0x4005::SIM0001::1::INSTR";
         },
         "",
         "5 at USB::0x1209::0x4005::SIM0001::1::INSTR: no usbtmc device in " +
             class_directory(served) +
             " is 0x1209:0x4005 with serial SIM0001 on interface 1 (there are: usbtmc0, "
             "0x1209:0x4005 serial SIM0001 interface 0; usbtmc1, 0x1209:0x4016 serial SIM0002 "
             "interface 0)"},
        {"no usbtmc class in sysfs", at_served_resources, "/nonexistent",
         "5 at " + supply_usb +
             ": no usbtmc device in /nonexistent/class/usbmisc is 0x1209:0x4005 with serial "
             "SIM0001 (cannot read /nonexistent/class/usbmisc: no such file or directory)"},
        {"a device given directly that is not there",
         [&](BenchModel& m) {
             m.instruments[0].resource.clear();
             m.instruments[0].device = missing;
         },
         "",
         "5 at " + missing + ": no such device " + missing +
             " (is the instrument plugged in and switched on, and the usbtmc driver loaded?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install(served, c.place, c.sysfs);
        ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
        const std::string said = printed([&] {
            for (int call = 0; call < 3; ++call) {
                Reply reply;
                EXPECT_LT(elapsed_ms([&] { reply = query(supply, "*IDN?"); }), slack_ms);
                EXPECT_EQ(reply.result, BENCHRIG_E_UNREACHABLE);
                EXPECT_EQ(reply.text, "");
                EXPECT_EQ(write(supply, ""), BENCHRIG_E_UNREACHABLE);
            }
            // The other instrument is not held up by it.
            if (c.sysfs.empty()) {
                EXPECT_EQ(reply_to(meter, "*IDN?"), meter_id);
            }
        });
        EXPECT_EQ(said,
                  prefix + c.line +
                      "; transfers fail with BENCHRIG_E_UNREACHABLE (-13) until it answers\n");
    }
}

// A sysfs tree of one usbtmc device, as the kernel lays it out, that
// anyone may read: the served one refuses other users than its own.
class ReadableSysfs {
  public:
    ReadableSysfs() {
        fs::permissions(directory_.path(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
        const fs::path usb = root() / "devices/usb1/1-1";
        const fs::path interface = usb / "1-1:1.0";
        const fs::path class_device = interface / "usbmisc/usbtmc0";
        fs::create_directories(class_device);
        fs::create_directories(root() / "class/usbmisc");
        std::ofstream(usb / "idVendor") << "1209\n";
        std::ofstream(usb / "idProduct") << "4005\n";
        std::ofstream(usb / "serial") << "SIM0001\n";
        std::ofstream(interface / "bInterfaceNumber") << "00\n";
        fs::create_directory_symlink("../../../1-1:1.0", class_device / "device");
        fs::create_directory_symlink("../../devices/usb1/1-1/1-1:1.0/usbmisc/usbtmc0",
                                     root() / "class/usbmisc/usbtmc0");
    }
    fs::path root() const { return directory_.path() / "sys"; }

  private:
    TemporaryDirectory directory_;
};

// What a query of the supply gives and prints in a child process that has
// become another user, nobody.
struct AsAnother {
    int result = 0;
    std::string printed;
};

AsAnother query_as_nobody() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {-1000, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        const int result = query(supply, "*IDN?").result;
        ::_exit(-result);
    }
    ::close(pipe_ends[1]);
    AsAnother got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        got.printed.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    got.result = WIFEXITED(status) ? -WEXITSTATUS(status) : -1000;
    return got;
}

TEST(GpibUsbtmc, AnotherUserIsToldTheUdevRuleThatGivesItTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const std::string advice =
        ": give the device to a group of the user's with a udev rule, a file "
        "/etc/udev/rules.d/60-usbtmc.rules holding the line SUBSYSTEM==\"usbmisc\", "
        "KERNEL==\"usbtmc*\", ";
    const std::string after =
        "GROUP=\"plugdev\", MODE=\"0660\", then run sudo udevadm control --reload-rules, sudo "
        "udevadm trigger and sudo adduser $USER plugdev, and log in again; transfers fail with "
        "BENCHRIG_E_UNREACHABLE (-13) until it answers\n";
    const std::string device = served.device(0);
    // Found through a sysfs the user may read: the rule names the device's
    // vendor and product.
    const ReadableSysfs sysfs;
    install(served, at_served_resources, sysfs.root().string());
    AsAnother got = query_as_nobody();
    EXPECT_EQ(got.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(got.printed, prefix + std::string("5 at ") + supply_usb + ": no permission to open " +
                               device + advice +
                               "ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"4005\", " + after);
    // Given directly, where the served sysfs refuses the user too: a rule
    // for every usbtmc device.
    install(served, [&](BenchModel& m) {
        m.instruments[0].resource.clear();
        m.instruments[0].device = device;
    });
    got = query_as_nobody();
    EXPECT_EQ(got.result, BENCHRIG_E_UNREACHABLE);
    EXPECT_EQ(got.printed, prefix + std::string("5 at ") + device + ": no permission to open " +
                               device + advice + after);
}

TEST(GpibUsbtmc, AnUnpluggedDeviceIsOneLineAndIsFoundAgainOncePluggedIn) {
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    install(served, at_served_resources);
    ASSERT_EQ(set_gpib_timeout(3000), BENCHRIG_OK);
    ASSERT_EQ(reply_to(supply, "*IDN?"), supply_id);
    const std::string gone = prefix + ("5 at " + supply_usb) + ": no usbtmc device in " +
                             class_directory(served) +
                             " is 0x1209:0x4005 with serial SIM0001 (there are: usbtmc1, "
                             "0x1209:0x4016 serial SIM0002); transfers fail with "
                             "BENCHRIG_E_UNREACHABLE (-13) until it answers\n";
    // Unplugged while a read waits for a reply: the read ends at once.
    EXPECT_EQ(write(supply, "VOLT 1"), 6);
    std::string said = printed([&] {
        auto waiting = std::async(std::launch::async, [] {
            Reply reply;
            const long long ms = elapsed_ms([&] { reply = read(supply); });
            return std::pair{reply, ms};
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        served.control("unplug usbtmc0");
        const auto [reply, ms] = waiting.get();
        EXPECT_EQ(reply.result, BENCHRIG_E_UNREACHABLE);
        EXPECT_LT(ms, 200 + slack_ms);
        // While it is away, every call fails at once, and says nothing more.
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(query(supply, "*IDN?").result, BENCHRIG_E_UNREACHABLE);
            EXPECT_EQ(write(supply, ""), BENCHRIG_E_UNREACHABLE);
        }
        EXPECT_EQ(reply_to(meter, "*IDN?"), meter_id);
    });
    EXPECT_EQ(said, gone);
    // Plugged in again: found and opened anew at the next call, silently.
    served.control("plug usbtmc0");
    said = printed([] { EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id); });
    EXPECT_EQ(said, "");
    // Unplugged between calls: the write notices it, once.
    served.control("unplug usbtmc0");
    said = printed([] {
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(query(supply, "*IDN?").result, BENCHRIG_E_UNREACHABLE);
    });
    EXPECT_EQ(said, gone);
    served.control("plug usbtmc0");
    EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id);
}

TEST(GpibUsbtmc, AfterAReadThatTimedOutTheNextQueryGetsItsOwnReply) {
    // The meter answers 300 ms after each query; timeouts below and above
    // the driver's least, 100 ms.
    ServedUsbtmc served(served_bench(300));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    install(served, at_served_resources);
    for (const int timeout : {50, 150}) {
        SCOPED_TRACE(timeout);
        const std::string said = printed([&] {
            ASSERT_EQ(set_gpib_timeout(timeout), BENCHRIG_OK);
            Reply late;
            const long long ms = elapsed_ms([&] { late = query(meter, "*IDN?"); });
            EXPECT_EQ(late.result, BENCHRIG_E_TIMEOUT);
            EXPECT_GE(ms, timeout);
            EXPECT_LT(ms, timeout + slack_ms);
            // A read after it still takes the late reply, which belongs to it ...
            ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
            EXPECT_EQ(read(meter).text, meter_id);
            // ... and one given up on for good reaches no later query.
            ASSERT_EQ(set_gpib_timeout(timeout), BENCHRIG_OK);
            EXPECT_EQ(query(meter, "*IDN?").result, BENCHRIG_E_TIMEOUT);
            ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
            EXPECT_EQ(reply_to(meter, "SYST:ERR?"), "0,\"No error\"");
        });
        // A timeout is a result, not a fault.
        EXPECT_EQ(said, "");
    }
}

TEST(GpibUsbtmc, AStalledEndpointIsClearedAndTheNextCallWorks) {
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    install(served, at_served_resources);
    ASSERT_EQ(set_gpib_timeout(1000), BENCHRIG_OK);
    for (const char* endpoint : {"in", "out"}) {
        SCOPED_TRACE(endpoint);
        const std::string step = endpoint == std::string("in") ? "read" : "write";
        served.control(std::string("halt usbtmc0 ") + endpoint);
        std::string said = printed([] {
            EXPECT_EQ(query(supply, "*IDN?").result, BENCHRIG_E_NO_LISTENER);
            EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id);
        });
        EXPECT_EQ(said, prefix + ("5 at " + supply_usb) + ": the device stalled the " + step +
                            " (broken pipe); its endpoints and the device were cleared; " + step +
                            "s fail with BENCHRIG_E_NO_LISTENER (-5) until it answers\n");
    }
}

TEST(GpibUsbtmc, AForkedChildOpensTheDeviceOnItsOwnAndLeavesTheParentsOpen) {
    ServedUsbtmc served(served_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    install(served, at_served_resources);
    ASSERT_EQ(reply_to(supply, "*IDN?"), supply_id);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(reply_to(supply, "*IDN?") == supply_id ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(reply_to(supply, "*IDN?"), supply_id);
}

}  // namespace
}  // namespace benchrig_test
