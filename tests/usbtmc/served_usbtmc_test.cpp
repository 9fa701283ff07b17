// The served usbtmc device files through the kernel's FUSE path, driven as
// a usbtmc client drives /dev/usbtmcN: one write per message and one read
// per reply, the timeout, clear and abort ioctls, the status byte, the
// termination character, and the driver's errors (ETIMEDOUT, EINVAL,
// EBADRQC, EPIPE (of a request the device does not take, and of a halted
// endpoint), EPERM, ENODEV once unplugged, EACCES for another user),
// with the sysfs tree a client finds a device by.
#include "served_usbtmc.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"

namespace {

using benchrig_test::Call;
using benchrig_test::ServedUsbtmc;
using benchrig_test::UsbtmcClient;
using Clock = std::chrono::steady_clock;

const std::string supply_id = "Benchrig,PS-3005,SIM0001,1.0";
const std::string meter_id = "Benchrig,DM-4050,SIM0002,1.0";

long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

std::uint8_t attributes(const UsbtmcClient& client) {
    std::uint8_t value = 0xff;
    EXPECT_EQ(client.ioctl(USBTMC_IOCTL_MSG_IN_ATTR, &value).result, 0);
    return value;
}

TEST(ServedUsbtmc, SysfsLeadsFromTheClassDeviceToTheUsbDeviceItsBenchFileNames) {
    benchrig_test::TemporaryDirectory files;
    const auto bench_file = files.path() / "bench.yaml";
    std::ofstream(bench_file) << "version: 1\n"
                                 "instruments:\n"
                                 "  - name: supply\n"
                                 "    address: 5\n"
                                 "    identity: Benchrig,PS-3005,SIM0001,1.0\n"
                                 "    usb: {vendor_id: 0x0957, product_id: 0x0607, serial: MY44}\n"
                                 "  - name: meter\n"
                                 "    address: 22\n"
                                 "    identity: Benchrig,DM-4050,SIM0002,1.0\n";
    benchrig::ParsedBench parsed = benchrig::load_bench_file(bench_file.string());
    ASSERT_TRUE(parsed.model);
    ServedUsbtmc served(std::move(*parsed.model));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    EXPECT_NE(served.ready().find("usbtmc: supply (GPIB 5) as " + served.device(0) +
                                  ": USB0::0x0957::0x0607::MY44::INSTR"),
              std::string::npos)
        << served.ready();
    EXPECT_NE(served.ready().find(": USB0::0x1209::0x4016::SIM0002::INSTR"), std::string::npos);
    const struct {
        int minor;
        const char *vendor, *product, *serial, *maker, *model;
    } devices[] = {{0, "0957", "0607", "MY44", "Benchrig", "PS-3005"},
                   {1, "1209", "4016", "SIM0002", "Benchrig", "DM-4050"}};
    for (const auto& d : devices) {
        const auto class_device =
            served.root() / "sys/class/usbmisc" / ("usbtmc" + std::to_string(d.minor));
        ASSERT_TRUE(std::filesystem::is_symlink(class_device));
        // The class device's `device` is the interface; its parent the USB device.
        const auto usb = class_device / "device" / "..";
        EXPECT_EQ(text_of(usb / "idVendor"), d.vendor);
        EXPECT_EQ(text_of(usb / "idProduct"), d.product);
        EXPECT_EQ(text_of(usb / "serial"), d.serial);
        EXPECT_EQ(text_of(usb / "manufacturer"), d.maker);
        EXPECT_EQ(text_of(usb / "product"), d.model);
        EXPECT_EQ(text_of(class_device / "device" / "bInterfaceClass"), "fe");
        EXPECT_EQ(text_of(class_device / "device" / "bInterfaceSubClass"), "03");
        EXPECT_EQ(text_of(class_device / "dev"), "180:" + std::to_string(176 + d.minor));
        EXPECT_EQ(std::filesystem::canonical(class_device / "subsystem"),
                  std::filesystem::canonical(served.root() / "sys/class/usbmisc"));
    }
}

TEST(ServedUsbtmc, AQueryIsOneWriteAndOneReadAndAShortReadLeavesTheRest) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    ASSERT_GE(supply.fd(), 0);
    std::uint32_t timeout = 0;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_GET_TIMEOUT, &timeout).result, 0);
    EXPECT_EQ(timeout, 5000u);
    EXPECT_EQ(supply.write("*IDN?\n").result, 6);
    std::string reply;
    EXPECT_EQ(supply.read(reply).result, static_cast<long>(supply_id.size() + 1));
    EXPECT_EQ(reply, supply_id + "\n");
    EXPECT_EQ(attributes(supply), 0x01);  // EOM
    // A read of fewer bytes than the reply: the device sends that many
    // without EOM and keeps the rest for the next read.
    ASSERT_EQ(supply.write("*IDN?\n").result, 6);
    EXPECT_EQ(supply.read(reply, 9).result, 9);
    EXPECT_EQ(reply, "Benchrig,");
    EXPECT_EQ(attributes(supply), 0x00);
    EXPECT_EQ(supply.read(reply).result, static_cast<long>(supply_id.size() - 8));
    EXPECT_EQ(reply, supply_id.substr(9) + "\n");
    EXPECT_EQ(attributes(supply), 0x01);
    // The meter reads what the supply drives.
    UsbtmcClient meter(served.device(1));
    EXPECT_EQ(supply.write("VOLT 2.5;OUTP ON\n").result, 17);
    EXPECT_EQ(meter.query("MEAS:VOLT:DC?\n"), "2.500000E+00\n");
}

TEST(ServedUsbtmc, SettingsTheDriverRefusesAndRequestsTheDeviceDoesNotTake) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    EXPECT_EQ(supply.set_timeout(99).error, EINVAL);
    EXPECT_EQ(supply.set_timeout(100).result, 0);
    std::uint32_t timeout = 0;
    supply.ioctl(USBTMC_IOCTL_GET_TIMEOUT, &timeout);
    EXPECT_EQ(timeout, 100u);
    std::uint8_t two = 2;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_EOM_ENABLE, &two).error, EINVAL);
    usbtmc_termchar termchar{'\n', 2};
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_CONFIG_TERMCHAR, &termchar).error, EINVAL);
    EXPECT_EQ(supply.ioctl(USBTMC488_IOCTL_REN_CONTROL, &two).error, EINVAL);
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_INDICATOR_PULSE).error, EPIPE);
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_ABORT_BULK_OUT).error, EPERM);
    EXPECT_EQ(supply.ioctl(_IO(USBTMC_IOC_NR, 99)).error, EBADRQC);
    std::uint8_t caps = 0;
    EXPECT_EQ(supply.ioctl(USBTMC488_IOCTL_GET_CAPS, &caps).result, 0);
    EXPECT_EQ(caps, USBTMC488_CAPABILITY_488_DOT_2 | USBTMC488_CAPABILITY_SR1 |
                        USBTMC488_CAPABILITY_FULL_SCPI);
    std::uint32_t version = 0;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_API_VERSION, &version).result, 0);
    EXPECT_EQ(version, 3u);
    std::uint8_t stb = 0;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_GET_SRQ_STB, &stb).error, ENOMSG);
    // A setting is the open file's: another opener has the defaults.
    UsbtmcClient other(served.device(0));
    other.ioctl(USBTMC_IOCTL_GET_TIMEOUT, &timeout);
    EXPECT_EQ(timeout, 5000u);
}

TEST(ServedUsbtmc, AReadWithNothingQueuedTimesOutAndTheDeviceStillOwesItsAnswer) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    ASSERT_EQ(supply.set_timeout(200).result, 0);
    std::string reply;
    const auto start = Clock::now();
    EXPECT_EQ(supply.read(reply).error, ETIMEDOUT);
    EXPECT_GE(elapsed_ms(start), 195);
    EXPECT_LT(elapsed_ms(start), 2000);
    // The next reply answers the request the host gave up on: the driver
    // drops it (wrong bTag) and the read gives 0 bytes.
    EXPECT_EQ(supply.write("*IDN?\n").result, 6);
    EXPECT_EQ(supply.read(reply).result, 0);
    // A clear ends that; the empty read raised -420 at the instrument.
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_CLEAR).result, 0);
    EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
    EXPECT_EQ(supply.query("SYST:ERR?\n"), "-420,\"Query UNTERMINATED\"\n");
}

TEST(ServedUsbtmc, AbortingTheBulkInTransferOrAutoAbortEndsTheOwedRequest) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    ASSERT_EQ(supply.set_timeout(100).result, 0);
    std::string reply;
    EXPECT_EQ(supply.read(reply).error, ETIMEDOUT);
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_ABORT_BULK_IN).result, 0);
    EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
    // With nothing under way the abort still gives 0 (FAILED).
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_ABORT_BULK_IN).result, 0);
    std::uint8_t on = 1;
    ASSERT_EQ(supply.ioctl(USBTMC_IOCTL_AUTO_ABORT, &on).result, 0);
    EXPECT_EQ(supply.read(reply).error, ETIMEDOUT);
    EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
}

TEST(ServedUsbtmc, ASlowReplyComesWithinTheTimeoutOrIsClearedAfterIt) {
    benchrig::BenchModel model = benchrig::default_bench();
    model.instruments[0].model.response_delay_ms = 400;
    ServedUsbtmc served(std::move(model));
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    ASSERT_EQ(supply.set_timeout(2000).result, 0);
    auto start = Clock::now();
    EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
    EXPECT_GE(elapsed_ms(start), 395);
    ASSERT_EQ(supply.set_timeout(150).result, 0);
    ASSERT_EQ(supply.write("*IDN?\n").result, 6);
    std::string reply;
    start = Clock::now();
    EXPECT_EQ(supply.read(reply).error, ETIMEDOUT);
    EXPECT_LT(elapsed_ms(start), 395);
    // The late reply is dropped with the clear, not taken for the next query's.
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_CLEAR).result, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    ASSERT_EQ(supply.set_timeout(2000).result, 0);
    EXPECT_EQ(supply.query("*OPC?\n"), "1\n");
}

TEST(ServedUsbtmc, TheStatusByteShowsAReadyReplyAndTheErrorQueue) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    const auto stb = [&] {
        std::uint8_t value = 0xff;
        EXPECT_EQ(supply.ioctl(USBTMC488_IOCTL_READ_STB, &value).result, 0);
        return value;
    };
    EXPECT_EQ(stb(), 0x00);
    ASSERT_EQ(supply.write("*IDN?\n").result, 6);
    EXPECT_EQ(stb(), 0x10);  // MAV
    std::string reply;
    ASSERT_GT(supply.read(reply).result, 0);
    EXPECT_EQ(stb(), 0x00);
    ASSERT_EQ(supply.write("FOO\n").result, 4);
    EXPECT_EQ(stb() & 0x04, 0x04);  // the error queue is not empty
    std::uint8_t value = 0;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_GET_STB, &value).result, 0);
    EXPECT_EQ(value & 0x04, 0x04);
}

TEST(ServedUsbtmc, ATerminationCharacterEndsEachReadAndEomCanBeHeldBack) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    usbtmc_termchar comma{',', 1};
    ASSERT_EQ(supply.ioctl(USBTMC_IOCTL_CONFIG_TERMCHAR, &comma).result, 0);
    ASSERT_EQ(supply.write("*IDN?\n").result, 6);
    std::string reply;
    EXPECT_EQ(supply.read(reply).result, 9);
    EXPECT_EQ(reply, "Benchrig,");
    EXPECT_EQ(attributes(supply), 0x02);  // ended on the termination character
    EXPECT_EQ(supply.read(reply).result, 8);
    EXPECT_EQ(reply, "PS-3005,");
    comma.term_char_enabled = 0;
    ASSERT_EQ(supply.ioctl(USBTMC_IOCTL_CONFIG_TERMCHAR, &comma).result, 0);
    EXPECT_EQ(supply.read(reply).result, 12);
    EXPECT_EQ(attributes(supply), 0x01);
    // Without EOM a write does not end the message; the next one with it does.
    std::uint8_t eom = 0;
    ASSERT_EQ(supply.ioctl(USBTMC_IOCTL_EOM_ENABLE, &eom).result, 0);
    EXPECT_EQ(supply.write("*ID").result, 3);
    eom = 1;
    ASSERT_EQ(supply.ioctl(USBTMC_IOCTL_EOM_ENABLE, &eom).result, 0);
    EXPECT_EQ(supply.query("N?\n"), supply_id + "\n");
}

TEST(ServedUsbtmc, AnUnpluggedDeviceEndsAWaitingReadAndGivesEnodevUntilOpenedAgain) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    ASSERT_EQ(supply.set_timeout(5000).result, 0);
    auto waiting = std::async(std::launch::async, [&] {
        std::string reply;
        const auto start = Clock::now();
        const Call call = supply.read(reply);
        return std::pair{call, elapsed_ms(start)};
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served.control("unplug usbtmc0");
    const auto [call, ms] = waiting.get();
    EXPECT_EQ(call.error, ESHUTDOWN);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(supply.write("*IDN?\n").error, ENODEV);
    std::string reply;
    EXPECT_EQ(supply.read(reply).error, ENODEV);
    std::uint32_t timeout = 0;
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_GET_TIMEOUT, &timeout).error, ENODEV);
    // The device file and its sysfs entries are gone; the other device stays.
    EXPECT_EQ(UsbtmcClient(served.device(0)).open_error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(served.root() / "sys/class/usbmisc/usbtmc0"));
    EXPECT_FALSE(std::filesystem::exists(served.root() / "sys/devices/benchrig/usb1/1-1"));
    EXPECT_EQ(UsbtmcClient(served.device(1)).query("*IDN?\n"), meter_id + "\n");
    // Plugged in again, it opens anew; the old file stays dead.
    served.control("plug usbtmc0");
    UsbtmcClient again(served.device(0));
    EXPECT_EQ(again.query("*IDN?\n"), supply_id + "\n");
    EXPECT_EQ(supply.write("*IDN?\n").error, ENODEV);
    EXPECT_TRUE(
        std::filesystem::exists(served.root() / "sys/class/usbmisc/usbtmc0/device/../serial"));
}

TEST(ServedUsbtmc, AHaltedEndpointStallsItsTransfersUntilItsHaltIsCleared) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    std::string reply;
    // Bulk-IN: a read stalls, a write goes; the device's clear leaves the
    // halt, which only its own clear ends.
    served.control("halt usbtmc0 in");
    EXPECT_EQ(supply.write("*IDN?\n").result, 6);
    EXPECT_EQ(supply.read(reply).error, EPIPE);
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_CLEAR).result, 0);
    EXPECT_EQ(supply.read(reply).error, EPIPE);
    EXPECT_EQ(supply.ioctl(USBTMC_IOCTL_CLEAR_IN_HALT).result, 0);
    EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
    // Bulk-OUT: writes and reads (whose request goes out on it) stall,
    // until its halt is cleared, which the device's clear does too.
    for (const unsigned long clear : {USBTMC_IOCTL_CLEAR_OUT_HALT, USBTMC_IOCTL_CLEAR}) {
        served.control("halt usbtmc0 out");
        EXPECT_EQ(supply.write("*IDN?\n").error, EPIPE);
        EXPECT_EQ(supply.read(reply).error, EPIPE);
        EXPECT_EQ(supply.ioctl(clear).result, 0);
        EXPECT_EQ(supply.query("*IDN?\n"), supply_id + "\n");
    }
    // The other device's endpoints are its own; a device plugged in again has none halted.
    served.control("halt usbtmc0 out");
    EXPECT_EQ(UsbtmcClient(served.device(1)).query("*IDN?\n"), meter_id + "\n");
    served.control("unplug usbtmc0");
    served.control("plug usbtmc0");
    EXPECT_EQ(UsbtmcClient(served.device(0)).query("*IDN?\n"), supply_id + "\n");
}

TEST(ServedUsbtmc, OneDevicesWaitDoesNotHoldUpAnother) {
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    UsbtmcClient supply(served.device(0));
    UsbtmcClient meter(served.device(1));
    ASSERT_EQ(supply.set_timeout(1500).result, 0);
    auto waiting = std::async(std::launch::async, [&] {
        std::string reply;
        return supply.read(reply).error;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(meter.query("*IDN?\n"), meter_id + "\n");
    std::uint32_t srq_timeout = 100;
    EXPECT_EQ(meter.ioctl(USBTMC488_IOCTL_WAIT_SRQ, &srq_timeout).error, ETIMEDOUT);
    EXPECT_LT(elapsed_ms(start), 1000);
    EXPECT_EQ(waiting.get(), ETIMEDOUT);
}

TEST(ServedUsbtmc, AnotherUserIsRefusedTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ServedUsbtmc served(benchrig::default_bench());
    BENCHRIG_SKIP_WITHOUT_FUSE(served);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::open(served.device(0).c_str(), O_RDWR);
        ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
