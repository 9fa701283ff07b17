// The pieces of the real GPIB back end that need no peer: resource strings,
// what the back end finds wrong in a bench, which program messages are
// queries (what a server of a real bus reads replies for), the Prologix escapes, the ONC
// RPC framing, the bound on what a stream takes unasked, and the cutting of
// replies at their terminators.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "assembly/build_bench.hpp"
#include "backends/gpib_resources/links/identity_check.hpp"
#include "backends/gpib_resources/links/overloaded.hpp"
#include "backends/gpib_resources/links/reply_framing.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_api.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_errors.hpp"
#include "backends/gpib_resources/transport_table.hpp"
#include "bench/bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "gpib_resources_test_support.hpp"
#include "model/bench_model.hpp"
#include "os/byte_stream.hpp"
#include "protocols/onc_rpc.hpp"
#include "protocols/program_message.hpp"
#include "protocols/prologix_protocol.hpp"

namespace benchrig::gpib_resources {
namespace {

// A resource's parse written out as one text, to compare in a table.
std::string shown(std::string_view text) {
    // The parse yields either a value or the reason it was refused, and `why` is read only on the
    // refused path. Both outcomes become plain text, so accepted and refused resources can share
    // one table and be compared with a single EXPECT_EQ.
    const Parsed<InstrumentResource> parsed = parse_instrument_resource(text);
    if (!parsed.value) return "refused: " + parsed.why;
    // std::visit needs a lambda that can take each alternative of the variant, so a new kind of
    // resource added to InstrumentResource stops this from compiling until it has a text here. The
    // lambdas must also all return the same type, std::string.
    return std::visit(
        Overloaded{
            [](const SocketResource& s) {
                return "socket " + s.host + " " + std::to_string(s.port);
            },
            [](const Vxi11Resource& v) { return "vxi11 " + v.host + " " + v.device; },
            [](const GpibResource& g) {
                // The secondary address is optional and is left out of the text when absent, so
                // "gpib 1 9" means none was given, which differs from a secondary address of 0.
                return "gpib " + std::to_string(g.board) + " " + std::to_string(g.address.primary) +
                       (g.address.secondary ? " " + std::to_string(*g.address.secondary) : "");
            },
            [](const UsbtmcResource& u) {
                // The IDs are printed in decimal whichever way they were written: 0x0957 is 9*256
                // + 5*16 + 7 = 2391 and 0x1755 is 5973, so the hexadecimal and the decimal
                // spellings in the table give the same text.
                return "usbtmc " + std::to_string(u.vendor_id) + " " +
                       std::to_string(u.product_id) + " " + u.serial +
                       (u.interface_number ? " " + std::to_string(*u.interface_number) : "");
            },
            [](const AsrlResource& a) { return "asrl " + a.device; },
        },
        *parsed.value);
}

// The rows pin what the parser fills in as well as what it reads: a missing board number is board
// 0, a missing device is inst0, the closing ::INSTR may be left off, and keywords are taken in any
// case while the case of a device path is kept. ASRL ports count from 1 and Linux devices from 0,
// so ASRL12 is /dev/ttyS11.
TEST(ResourceString, InstrumentResourcesAsVisaWritesThem) {
    // Refused rows compare the whole message, so rewording one in the parser means changing it
    // here too. The general "expected ..." text is for a shape that matches no form; a field that
    // is wrong within a known form is quoted in its own message.
    const std::vector<std::pair<std::string_view, std::string>> cases{
        {"TCPIP::192.0.2.10::5025::SOCKET", "socket 192.0.2.10 5025"},
        {"tcpip0::bench-psu.lab::5025::socket", "socket bench-psu.lab 5025"},
        {"TCPIP::[::1]::5025::SOCKET", "socket ::1 5025"},
        {"TCPIP::192.0.2.11::INSTR", "vxi11 192.0.2.11 inst0"},
        {"TCPIP::192.0.2.11", "vxi11 192.0.2.11 inst0"},
        {"TCPIP0::192.0.2.40::gpib0,5::INSTR", "vxi11 192.0.2.40 gpib0,5"},
        {"GPIB::22::INSTR", "gpib 0 22"},
        {"GPIB1::9", "gpib 1 9"},
        {"GPIB0::5::3::INSTR", "gpib 0 5 3"},
        {"TCPIP::192.0.2.10::70000::SOCKET", "refused: '70000' is no TCP port (1 to 65535)"},
        {"TCPIP::192.0.2.10::0::SOCKET", "refused: '0' is no TCP port (1 to 65535)"},
        {"TCPIP::::5025::SOCKET", "refused: '' is no host name or address"},
        {"TCPIP::a b::INSTR", "refused: 'a b' is no host name or address"},
        {"TCPIP::192.0.2.11::hislip0::INSTR",
         "refused: HiSLIP (hislip0) is not supported; use the instrument's VXI-11 device (inst0) "
         "or its SCPI socket"},
        {"TCPIP::192.0.2.11::SOCKET::INSTR",
         "refused: expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR, "
         "GPIB[board]::primary[::secondary]::INSTR, "
         "USB[board]::VID::PID::SERIAL[::interface]::INSTR or ASRL<n or /dev/path>::INSTR"},
        {"GPIB0::31::INSTR", "refused: '31' is no GPIB primary address (0 to 30)"},
        {"GPIB0::5::96::INSTR", "refused: '96' is no GPIB secondary address (0 to 30)"},
        {"USB0::0x0957::0x1755::MY44001234::INSTR", "usbtmc 2391 5973 MY44001234"},
        {"usb::2391::5973::MY44001234", "usbtmc 2391 5973 MY44001234"},
        {"USB1::0x0957::0X1755::MY44001234::2::INSTR", "usbtmc 2391 5973 MY44001234 2"},
        {"USB::0x10000::0x1755::MY1::INSTR",
         "refused: '0x10000' is no USB vendor ID (0 to 0xFFFF, hex as 0x0957 or decimal)"},
        {"USB::0x0957::17x5::MY1::INSTR",
         "refused: '17x5' is no USB product ID (0 to 0xFFFF, hex as 0x0957 or decimal)"},
        {"USB::0x0957::0x1755::::INSTR", "refused: the serial number is empty"},
        {"USB::0x0957::0x1755::MY1::256::INSTR",
         "refused: '256' is no USB interface number (0 to 255)"},
        {"USB0::0x0957::0x1755::MY1::RAW",
         "refused: a USB RAW resource is a USB device without the usbtmc driver; an instrument "
         "the driver serves is USB[board]::VID::PID::SERIAL[::interface]::INSTR"},
        {"USB::0x0957::0x1755::INSTR",
         "refused: expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR, "
         "GPIB[board]::primary[::secondary]::INSTR, "
         "USB[board]::VID::PID::SERIAL[::interface]::INSTR or ASRL<n or /dev/path>::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", "asrl /dev/ttyUSB0"},
        {"asrl/dev/serial/by-id/usb-FTDI_X-if00-port0::instr",
         "asrl /dev/serial/by-id/usb-FTDI_X-if00-port0"},
        {"ASRL/tmp/Bench Lines/PSU", "asrl /tmp/Bench Lines/PSU"},
        {"ASRL1::INSTR", "asrl /dev/ttyS0"},
        {"ASRL12", "asrl /dev/ttyS11"},
        {"ASRL0::INSTR",
         "refused: 'ASRL0' names no serial port: they are numbered from ASRL1, /dev/ttyS0; a "
         "device is named by its path, ASRL/dev/ttyUSB0::INSTR"},
        {"ASRL::INSTR",
         "refused: 'ASRL' names no serial port: they are numbered from ASRL1, /dev/ttyS0; a "
         "device is named by its path, ASRL/dev/ttyUSB0::INSTR"},
        {"ASRL1::SOCKET",
         "refused: expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR, "
         "GPIB[board]::primary[::secondary]::INSTR, "
         "USB[board]::VID::PID::SERIAL[::interface]::INSTR or ASRL<n or /dev/path>::INSTR"},
        {"ASRLdev/ttyUSB0::INSTR",
         "refused: expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR, "
         "GPIB[board]::primary[::secondary]::INSTR, "
         "USB[board]::VID::PID::SERIAL[::interface]::INSTR or ASRL<n or /dev/path>::INSTR"},
        {"PRLGX-TCPIP::192.0.2.20::INTFC",
         "refused: a Prologix controller is an interface of the back end (its `interfaces`); an "
         "instrument behind it is GPIB[board]::primary::INSTR"},
        {"GPIB0::INTFC",
         "refused: a linux-gpib board is an interface of the back end (its `interfaces`); an "
         "instrument behind it is GPIB[board]::primary::INSTR"},
    };
    // The resource is streamed into the failure because the rows share this one assertion; EXPECT,
    // unlike ASSERT, lets the remaining rows run after a mismatch.
    for (const auto& [text, expected] : cases) EXPECT_EQ(shown(text), expected) << text;
}

// An interface's board number is the digits at the end of its keyword, 0 when there are none; it
// is the number an instrument's GPIB[board] resource refers to.
TEST(ResourceString, PrologixInterfaces) {
    const auto tcp = parse_interface_resource("PRLGX-TCPIP::192.0.2.20::INTFC");
    // ASSERT leaves the test here when the parse was refused; going on would dereference an empty
    // value.
    ASSERT_TRUE(tcp.value);
    // std::get throws if the variant holds another kind, so this also checks that the resource was
    // read as a TCP controller. The reference points into `tcp`, which has to outlive it.
    const auto& t = std::get<PrologixTcpInterface>(*tcp.value);
    EXPECT_EQ(t.host, "192.0.2.20");
    EXPECT_EQ(t.port, 1234);
    EXPECT_EQ(t.board, 0);
    // Here both optional parts are written out: 4321 takes the place of the default port 1234, and
    // the 2 in the keyword becomes the board.
    const auto other = parse_interface_resource("prlgx-tcpip2::192.0.2.20::4321::intfc");
    ASSERT_TRUE(other.value);
    EXPECT_EQ(std::get<PrologixTcpInterface>(*other.value).port, 4321);
    EXPECT_EQ(board_of(*other.value), 2);
    const auto serial = parse_interface_resource("PRLGX-ASRL1::/dev/ttyUSB0::INTFC");
    ASSERT_TRUE(serial.value);
    EXPECT_EQ(std::get<PrologixSerialInterface>(*serial.value).device, "/dev/ttyUSB0");
    EXPECT_EQ(board_of(*serial.value), 1);
    // In turn: the closing INTFC is missing, the serial device is missing, the resource is an
    // instrument and not an interface, and there is one field too many after the port.
    for (std::string_view bad : {"PRLGX-TCPIP::192.0.2.20", "PRLGX-ASRL::INTFC", "GPIB0::5::INSTR",
                                 "PRLGX-TCPIP::h::1::2::INTFC"})
        EXPECT_FALSE(parse_interface_resource(bad).value) << bad;
}

// What check_bench finds in the default bench placed on the resources back
// end, with `edit` made to it: every fault, one line each.
template <typename Edit>
std::string faults_of(Edit edit) {
    // The model is built anew on each call, so an edit in one expectation cannot leak into the
    // next.
    BenchModel model = default_bench();
    BackendChoice& gpib = model.backend(Family::gpib);
    gpib.name = "resources";
    gpib.settings.path = "backends.gpib";
    // Both instruments get valid and different resources before the edit runs. Without them, every
    // expectation would also list faults the edit did not cause.
    model.instruments[0].resource = "TCPIP::192.0.2.10::5025::SOCKET";
    model.instruments[1].resource = "TCPIP::192.0.2.11::INSTR";
    // The edit comes after the defaults so that it can overwrite or clear any of them, and before
    // check_bench so that its changes are what gets checked.
    edit(model, gpib.settings);
    std::string text;
    const ModelFaults faults = check_bench(model);
    // The faults are joined in the order check_bench lists them, so the expected texts fix that
    // order too: in the cases here, those of the back end's own settings come before those of the
    // instruments.
    for (const ModelFault& fault : faults.list()) text += fault.path + ": " + fault.message + "\n";
    return text;
}

TEST(ResourcesBackend, WhatItRefusesInABench) {
    // The unedited bench has to be free of faults, or no other expectation in this test would show
    // the effect of its edit alone.
    EXPECT_EQ(faults_of([](BenchModel&, BackendSettings&) {}), "");
    // A real instrument's identity is only checked against what it answers.
    EXPECT_EQ(
        faults_of([](BenchModel& m, BackendSettings&) { m.instruments[1].model.identity.clear(); }),
        "");
    // With neither a resource nor a device the fault is put on the instrument itself,
    // `instruments[1]`, because there is no field to point at.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) { m.instruments[1].resource.clear(); }),
              "instruments[1]: the resources back end needs the instrument's resource, such as "
              "TCPIP::192.0.2.10::5025::SOCKET\n");
    // This is the first instrument's resource in lower case. Places are compared by what the
    // resource means and not by its spelling, so it still counts as a duplicate.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[1].resource = "tcpip::192.0.2.10::5025::socket";
              }),
              "instruments[1].resource: instruments[0] is there already\n");
    // The resource is well formed, but a GPIB address can be reached only through an interface
    // that carries its board number, and this bench lists none.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[1].resource = "GPIB0::22::INSTR";
              }),
              "instruments[1].resource: no interface is GPIB board 0 (backends.gpib.interfaces "
              "names them: Prologix controllers over TCP or serial and linux-gpib boards)\n");
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings& s) {
                  m.instruments[0].resource = "GPIB0::5::INSTR";
                  m.instruments[1].resource = "GPIB1::5::INSTR";
                  s.values["interfaces"] = benchrig_test::interface_entries(
                      {"PRLGX-TCPIP::192.0.2.20::INTFC", "PRLGX-ASRL1::/dev/ttyUSB0::INTFC",
                       "PRLGX-TCPIP1::192.0.2.21::INTFC", "PRLGX-TCPIP2::192.0.2.20::1234::INTFC",
                       "GPIB0::1::INSTR"});
                  s.values["connect_timeout_ms"] = 0LL;
              }),
              "backends.gpib.connect_timeout_ms: a connect time of 0 ms is outside 1 to 60000\n"
              "backends.gpib.interfaces[2]: a second interface for GPIB board 1\n"
              "backends.gpib.interfaces[3]: the controller at 192.0.2.20:1234 is interface [0] "
              "already\n"
              "backends.gpib.interfaces[4]: expected GPIB[board]::INTFC for a linux-gpib board\n");
    // A usbtmc device given directly stands for the resource, and is one place too.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  // The resource is cleared because an instrument may have a resource or a device
                  // but not both, as the next case shows.
                  m.instruments[0].resource.clear();
                  m.instruments[0].device = "/dev/usbtmc0";
                  m.instruments[1].resource = "USB::0x0957::0x1755::MY1::INSTR";
              }),
              "");
    // Instrument 1 keeps its TCPIP resource and gets a device as well. That is the one fault
    // listed for it: although instrument 0 has the same /dev/usbtmc0, no duplicate is reported on
    // top.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings& s) {
                  m.instruments[0].resource.clear();
                  m.instruments[0].device = "/dev/usbtmc0";
                  m.instruments[1].device = "/dev/usbtmc0";
                  s.values["usbtmc_sysfs_root"] = std::string();
              }),
              "backends.gpib.usbtmc_sysfs_root: an empty path\n"
              "instruments[1].device: an instrument is at its resource or at its device, not "
              "both\n");
    // With both resources cleared, the two device paths are what is compared, and the fault names
    // the `device` field of the later instrument.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[0].resource.clear();
                  m.instruments[1].resource.clear();
                  m.instruments[0].device = "/dev/usbtmc0";
                  m.instruments[1].device = "/dev/usbtmc0";
              }),
              "instruments[1].device: instruments[0] is there already\n");
    // Address 40 is refused while the resource is being parsed, with the parser's own message. No
    // second fault about a missing board 0 follows, although the bench has no interfaces.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[0].model.output_terminator.clear();
                  m.instruments[1].resource = "GPIB0::40::INSTR";
              }),
              "instruments[0]: a message terminator is empty\n"
              "instruments[1].resource: '40' is no GPIB primary address (0 to 30)\n");
    // A lock for the run is VXI-11's (instrument 1), with a lock time in range.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  // "none" is accepted on the socket instrument as well: it asks for no lock, so
                  // it needs no protocol that has one.
                  m.instruments[1].lock = "session";
                  m.instruments[0].lock = "none";
              }),
              "");
    // "session" is a valid word but instrument 0 is a raw socket, while instrument 1 is a VXI-11
    // instrument with a word that is no lock. The two are refused for different reasons, and the
    // negative lock time is reported besides.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings& s) {
                  m.instruments[0].lock = "session";
                  m.instruments[1].lock = "always";
                  s.values["lock_timeout_ms"] = -1LL;
              }),
              "backends.gpib.lock_timeout_ms: a lock time of -1 ms is outside 0 to 3600000\n"
              "instruments[0].lock: only a VXI-11 instrument (TCPIP::host[::device]::INSTR) can "
              "be locked for the run\n"
              "instruments[1].lock: 'always' is no lock: none or session\n");
    // The script's addresses follow the model's rules on every GPIB back end:
    // a second instrument at one address would be out of reach.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  // The resources of the two instruments still differ; the duplicate is in
                  // `address`, the number a script uses, which is checked apart from where the
                  // instrument really is.
                  m.instruments[1].address = m.instruments[0].address;
              }),
              "instruments[1].address: duplicate GPIB address 5\n");
    // The range here is 1 to 30, whereas the primary address inside a GPIB resource may also be 0:
    // the two numbers have separate rules.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) { m.instruments[0].address = 40; }),
              "instruments[0].address: GPIB address 40 is outside 1 to 30\n");
    // Serial instruments: one line each, line settings only for them, and
    // only settings a Linux serial line takes.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  // ASRL1 stands for /dev/ttyS0, so the two spellings name one line. As with
                  // sockets, the comparison is made on the parsed resource.
                  m.instruments[0].resource = "ASRL1::INSTR";
                  m.instruments[1].resource = "ASRL/dev/ttyS0::INSTR";
              }),
              "instruments[1].resource: instruments[0] is there already\n");
    // Instrument 1 gets line settings that are all defaults and is still refused, because having
    // them at all is the fault on an instrument that is not serial. The settings of instrument 0,
    // an ASRL resource with 115200 baud, pass.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[0].resource = "ASRL/dev/ttyUSB0::INSTR";
                  m.instruments[0].serial = benchrig::SerialLineModel{.baud_rate = 115200};
                  m.instruments[1].serial = benchrig::SerialLineModel{};
              }),
              "instruments[1].serial: only a serial instrument (an ASRL resource) has line "
              "settings\n");
    // Each of the four fields is wrong, and each gets its own line: the check does not stop at the
    // first bad setting. 9601 lies between valid speeds, which shows that the speed must be one of
    // the list and not merely within a range.
    EXPECT_EQ(faults_of([](BenchModel& m, BackendSettings&) {
                  m.instruments[0].resource = "ASRL/dev/ttyUSB0::INSTR";
                  m.instruments[0].serial = benchrig::SerialLineModel{
                      .baud_rate = 9601, .data_bits = 9, .stop_bits = 1.5, .query_delay_ms = -1};
              }),
              "instruments[0].serial.baud_rate: 9601 baud is no speed a serial line is set to (50, "
              "75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, "
              "57600, 115200, 230400, 460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, "
              "2000000, 2500000, 3000000, 3500000, 4000000)\n"
              "instruments[0].serial.data_bits: 9 data bits is outside 5 to 8\n"
              "instruments[0].serial.stop_bits: a serial line on Linux has no 1.5 stop bits: 1 "
              "or 2\n"
              "instruments[0].serial.query_delay_ms: a query delay of -1 ms is outside 0 to "
              "60000\n");
}

// The faults of the default bench with its supply at GPIB0::5::INSTR and
// the interfaces `entries`, each a map of its keys.
std::string interface_faults(
    const std::vector<std::map<std::string, SettingScalar, std::less<>>>& entries,
    std::string supply = "GPIB0::5::INSTR") {
    // Capturing by reference is sound because faults_of runs the edit before it returns. The
    // second instrument keeps its VXI-11 resource, so only the supply depends on the interfaces
    // under test.
    return faults_of([&](BenchModel& m, BackendSettings& s) {
        m.instruments[0].resource = supply;
        std::vector<SettingEntry> list;
        // The path is built with the entry's index because the faults quote it: the second entry
        // is reported as `backends.gpib.interfaces[1]`.
        for (std::size_t i = 0; i < entries.size(); ++i)
            list.push_back({.path = indexed("backends.gpib.interfaces", i), .values = entries[i]});
        s.values["interfaces"] = list;
    });
}

TEST(ResourcesBackend, LinuxGpibBoardsAmongTheInterfaces) {
    // The kind given, or the one the keyword names.
    EXPECT_EQ(interface_faults({{{"resource", "GPIB0::INTFC"}, {"kind", "linux-gpib"}}}), "");
    // Without a `kind`, the GPIB keyword, here in lower case, makes this a linux-gpib board, which
    // is what allows `eos` and `eot` on it.
    EXPECT_EQ(interface_faults({{{"resource", "gpib0::intfc"}, {"eos", 10LL}, {"eot", false}}}),
              "");
    // Two board numbers are in play. The 2 in GPIB2 is the one instruments refer to in their
    // resources; `board_index` says which linux-gpib board stands behind it. Here instruments on
    // GPIB2 are reached through linux-gpib's board 0.
    EXPECT_EQ(
        interface_faults({{{"resource", "GPIB2::INTFC"}, {"board_index", 0LL}}}, "GPIB2::5::INSTR"),
        "");
    // In these rows the resource may be valid by itself and fail only with its companion keys:
    // GPIB0::INTFC is refused here with an unknown kind, with the Prologix kind, with a
    // board_index of -1 and with an eos of 256.
    const std::vector<std::pair<std::map<std::string, SettingScalar, std::less<>>, std::string>>
        refused{
            {{{"resource", "GPIB0::INTFC"}, {"kind", "ni"}},
             "expected kind prologix or linux-gpib"},
            {{{"kind", "linux-gpib"}}, "an interface needs its resource, such as GPIB0::INTFC"},
            {{{"resource", "GPIB0::INTFC"}, {"kind", "prologix"}},
             "expected PRLGX-TCPIP[board]::host[::port]::INTFC or "
             "PRLGX-ASRL[board]::device::INTFC"},
            {{{"resource", "PRLGX-TCPIP::192.0.2.20::INTFC"}, {"eos", 10LL}},
             "'eos' is no setting of a Prologix controller"},
            {{{"resource", "GPIB0::5::INTFC"}},
             "expected GPIB[board]::INTFC for a linux-gpib board"},
            {{{"resource", "GPIB16::INTFC"}},
             "linux-gpib's boards are 0 to 15 (give its board_index)"},
            {{{"resource", "GPIB0::INTFC"}, {"board_index", -1LL}},
             "linux-gpib's boards are 0 to 15 (board_index)"},
            {{{"resource", "GPIB0::INTFC"}, {"eos", 256LL}}, "an eos of 256 is no byte (0 to 255)"},
            {{{"resource", "ASRL1::INTFC"}},
             "expected PRLGX-TCPIP[board]::host[::port]::INTFC, PRLGX-ASRL[board]::device::INTFC "
             "or GPIB[board]::INTFC"},
        };
    // Each row gives two faults. A refused entry does not count as an interface, so the supply at
    // GPIB0::5::INSTR finds no board 0 and is reported after it.
    for (const auto& [entry, why] : refused) {
        EXPECT_EQ(interface_faults({entry}),
                  "backends.gpib.interfaces[0]: " + why +
                      "\ninstruments[0].resource: no interface is GPIB board 0 "
                      "(backends.gpib.interfaces names them: Prologix controllers over TCP or "
                      "serial and linux-gpib boards)\n")
            << why;
    }
    // One linux-gpib board is no two interfaces, whatever their boards.
    EXPECT_EQ(interface_faults({{{"resource", "GPIB0::INTFC"}},
                                {{"resource", "GPIB1::INTFC"}, {"board_index", 0LL}}}),
              "backends.gpib.interfaces[1]: linux-gpib board 0 is interface [0] already\n");
    // A board is no instrument.
    EXPECT_EQ(interface_faults({{{"resource", "GPIB0::INTFC"}}}, "GPIB0::INTFC"),
              "instruments[0].resource: a linux-gpib board is an interface of the back end (its "
              "`interfaces`); an instrument behind it is GPIB[board]::primary::INSTR\n");
}

// A wait between two steps is rounded up so that linux-gpib does not give up early: 11 us no
// longer fits T10us and becomes 2, and 1000001 us no longer fits T1s (11) and becomes 12. The
// exception is the top: 5000 s gets T1000s, the longest there is. A wait of 0 gives 1 because
// T-value 0 switches the timeout off.
TEST(LinuxGpibTimeouts, TheSmallestTValueNotShorterThanTheWait) {
    // Microseconds and T-values: T10us (1) for none, T1000s (17) beyond it.
    const std::vector<std::pair<long long, int>> cases{
        {0, 1},        {10, 1},       {11, 2},       {1000, 5},        {999999, 11},
        {1000000, 11}, {1000001, 12}, {2000000, 12}, {1000000000, 17}, {5000000000, 17},
    };
    for (const auto& [us, t_value] : cases)
        EXPECT_EQ(linux_gpib::t_value_at_least(us), t_value) << us;
}

// Every iberr linux-gpib documents, by its number in gpib_user.h, has its
// result and its name in the fault line; an EDVR says what to do about its
// errno, and a number linux-gpib does not document is the library's fault.
TEST(LinuxGpibErrors, EachIberrHasItsResultAndItsName) {
    struct Case {
        int iberr;
        std::string_view name;
        int result;
    };
    // Number 0 is an error of its own, EDVR, so an iberr of 0 must not be read as success; it has
    // a meaning only once a call has failed. The numbers are not contiguous, and 9, one of the
    // gaps, serves below as the undocumented one.
    const std::vector<Case> cases{
        {0, "EDVR", BENCHRIG_E_UNREACHABLE},      {1, "ECIC", BENCHRIG_E_UNREACHABLE},
        {2, "ENOL", BENCHRIG_E_NO_LISTENER},      {3, "EADR", BENCHRIG_E_UNREACHABLE},
        {4, "EARG", BENCHRIG_E_INTERNAL},         {5, "ESAC", BENCHRIG_E_UNREACHABLE},
        {6, "EABO", BENCHRIG_E_TIMEOUT},          {7, "ENEB", BENCHRIG_E_UNREACHABLE},
        {8, "EDMA", BENCHRIG_E_UNREACHABLE},      {10, "EOIP", BENCHRIG_E_INTERNAL},
        {11, "ECAP", BENCHRIG_E_NOT_IMPLEMENTED}, {12, "EFSO", BENCHRIG_E_INTERNAL},
        {14, "EBUS", BENCHRIG_E_TIMEOUT},         {15, "ESTB", BENCHRIG_E_INTERNAL},
        {16, "ESRQ", BENCHRIG_E_INTERNAL},        {20, "ETAB", BENCHRIG_E_INTERNAL},
    };
    for (const Case& c : cases) {
        const linux_gpib::ErrorMeaning meaning = linux_gpib::meaning_of(c.iberr);
        EXPECT_EQ(meaning.name, c.name) << c.iberr;
        EXPECT_EQ(meaning.result, c.result) << c.name;
        // Only the start of the line is compared, up to the bracket that opens the explanation, so
        // the wording of each explanation stays free to change. The name is turned into a
        // std::string because a string_view cannot be joined to text with +.
        EXPECT_TRUE(linux_gpib::failure_text("ibwrt", c.iberr, 0, 0)
                        .starts_with("ibwrt failed with " + std::string(c.name) + " ("))
            << c.name;
    }
    // An unknown number still gives a usable result and a line that quotes the number in place of
    // a name, so the caller needs no special case for it.
    EXPECT_EQ(linux_gpib::meaning_of(9).result, BENCHRIG_E_INTERNAL);
    EXPECT_EQ(linux_gpib::failure_text("ibrd", 9, 0, 0),
              "ibrd failed with iberr 9 (an error linux-gpib does not document)");
    // The last argument is the board and appears in the advice as /dev/gpib1. The errno is what
    // chooses the advice: permission denied leads to the group.
    EXPECT_EQ(linux_gpib::failure_text("ibdev", 0, EACCES, 1),
              "ibdev failed with EDVR (a system call failed: permission denied); /dev/gpib1 is "
              "the gpib group's: join it (sudo adduser $USER gpib) and log in again");
    // The same call and the same iberr as above with another errno gives other advice, here for a
    // board that is offline.
    EXPECT_EQ(linux_gpib::failure_text("ibdev", 0, EINVAL, 0),
              "ibdev failed with EDVR (a system call failed: invalid argument); board 0 is "
              "offline: run gpib_config --minor 0");
}

// The first entry is a plain string and the other two are maps, so both ways of writing an
// interface go through one list. Only the third has mistakes; the hexadecimal 0x0 and 0x0a of the
// second are accepted as numbers.
TEST(ResourcesBackend, AnInterfaceEntryIsReadFromTheBenchFileWithItsLines) {
    const std::string text =
        "version: 1\n"
        "backends:\n"
        "  gpib:\n"
        "    name: resources\n"
        "    interfaces:\n"
        "      - PRLGX-TCPIP::192.0.2.20::INTFC\n"
        "      - {resource: GPIB1::INTFC, kind: linux-gpib, board_index: 0x0, eos: 0x0a}\n"
        "      - resource: GPIB2::INTFC\n"
        "        eos: 300\n"
        "        eot: maybe\n"
        "        speed: 1\n"
        "instruments:\n"
        "  - {name: a, address: 5, resource: 'GPIB1::5::INSTR'}\n";
    // The bench is parsed from the text itself; "b.yaml" serves as the name that each diagnostic
    // starts with.
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    std::string said;
    for (const BenchDiagnostic& d : parsed.diagnostics) said += d.text() + "\n";
    EXPECT_EQ(said,
              "b.yaml:8: backends.gpib.interfaces[2]: an eos of 300 is no byte (0 to 255)\n"
              "b.yaml:10: backends.gpib.interfaces[2].eot: expected true or false\n"
              "b.yaml:11: backends.gpib.interfaces[2].speed: unknown key (the keys here: "
              "resource, kind, board_index, eos, eot)\n");
}

TEST(IdentityCheck, TheFieldsUpToTheSerialNumberThatTheBenchFileGivesAreCompared) {
    // Each row is the identity from the bench file, the instrument's answer and whether they
    // match. The comparison is not symmetrical: a field missing from the bench file is skipped,
    // but one the bench file gives and the answer lacks is a mismatch. Fields are compared whole,
    // so DM-1 does not match DM-11.
    const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases{
        {"Acme,DM-1,0042,1.0", "Acme,DM-1,0042,1.0", true},
        // Case, the blanks around a field and the firmware do not count.
        {"Acme,DM-1,0042,1.0", " ACME , dm-1,0042 ,2.3\r", true},
        {"Acme,DM-1,0042,1.0", "Acme,DM-1,0042", true},
        // Another maker, model or serial number does.
        {"Acme,DM-1,0042,1.0", "Acme,DM-2,0042,1.0", false},
        {"Acme,DM-1,0042,1.0", "Acme,DM-1,0043,1.0", false},
        {"Acme,DM-1,0042,1.0", "Apex,DM-1,0042,1.0", false},
        {"Acme,DM-1,0042,1.0", "Acme,DM-1", false},
        {"Acme,DM-1,0042,1.0", "", false},
        // What the bench file leaves out, or empty, is not compared.
        {"Acme,DM-1", "Acme,DM-1,0099,4.0", true},
        {"Acme,,0042", "Acme,DM-7,0042,4.0", true},
        {"Acme,DM-1", "Acme,DM-11,0042", false},
    };
    // Both texts are shown on a failure because the same identity appears in many rows.
    for (const auto& [identity, answer, same] : cases)
        EXPECT_EQ(names_same_instrument(identity, answer), same) << identity << " / " << answer;
}

TEST(ProgramMessage, AQueryIsAUnitWhoseHeaderEndsInAQuestionMarkOutsideItsData) {
    // Every unit of the message counts, not just the last one: `VOLT 3.3\n*IDN?` holds a query
    // after a line break. In `#15ab?;c` the 1 says that the length has one digit and the 5 that
    // five bytes follow, so `ab?;c` is data, including its question mark and semicolon. Only what
    // comes after those bytes is read as a new unit, which is why adding `;*OPC?` makes that
    // message a query.
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"*IDN?\n", true},
        {"*IDN?", true},
        {"  :MEAS:VOLT:DC?\n", true},
        {"VOLT? MAX\n", true},
        {"*RST;VOLT 3.3;OUTP ON\n", false},
        {"*ESE 4;*ESE?\n", true},
        {"VOLT 3.3\n*IDN?\n", true},
        {"", false},
        {"\n", false},
        // A question mark inside data is no query.
        {"DISP:TEXT \"Ready?\"\n", false},
        {"DISP:TEXT 'it''s ok?'\n", false},
        {"DISP:TEXT \"a\"\"b?\";*OPC\n", false},
        {"DATA #15ab?;c\n", false},
        {"DATA #15ab?;c;*OPC?\n", true},
        {"DATA #0what?;*IDN?\n", false},  // an indefinite block runs to the end
        {"VOLT #H1F\n", false},           // a hexadecimal number, no block
        // A string left open runs to the end.
        {"DISP:TEXT \"open;*IDN?\n", false},
        // A block whose length runs past the message ends with it.
        {"DATA #3999ab\n", false},
    };
    for (const auto& [message, query] : cases)
        EXPECT_EQ(ieee488::holds_query(message), query) << message;
}

TEST(PrologixProtocol, DataIsEscapedAndLinesReadBack) {
    using prologix::escape;
    // The six bytes include a plus sign, CR, LF and ESC, each of which has to be escaped, which
    // gives ten bytes; the bare LF added at the end makes eleven. That last LF is the one the
    // controller takes as the end of the line.
    const std::string line = prologix::data_line("A+B\r\n\x1b");
    EXPECT_EQ(line, std::string("A") + escape + "+B" + escape + "\r" + escape + "\n" + escape +
                        escape + "\n");
    EXPECT_EQ(prologix::address_command(5, std::nullopt), "++addr 5\n");
    // A secondary address goes on the wire as 96 plus its number, so 3 is sent as 99.
    EXPECT_EQ(prologix::address_command(5, 3), "++addr 5 99\n");

    // Fed a byte at a time, the lines come back as they were meant.
    prologix::LineReader reader;
    std::vector<std::pair<bool, std::string>> lines;
    // The stream mixes a command, an escaped data line and a line that starts with a single plus
    // sign, which is data because a command needs two unescaped ones.
    for (const char c : "++addr 5\r\n" + line + "+not a command\n") {
        if (c == '\0') break;
        // With one byte per call, an escape and the byte it protects arrive in different calls, as
        // do the two plus signs of a command, so the reader has to carry its state from one feed
        // to the next.
        reader.feed(std::string_view(&c, 1));
        while (auto next = reader.next()) lines.emplace_back(next->command, next->text);
    }
    // The empty second line comes from `\r\n` after the command: an unescaped CR and an unescaped
    // LF each end a line, so the LF closes one with nothing in it. The escaped CR and LF of the
    // third line stay part of its data.
    const std::vector<std::pair<bool, std::string>> expected{
        {true, "addr 5"}, {false, ""}, {false, "A+B\r\n\x1b"}, {false, "+not a command"}};
    EXPECT_EQ(lines, expected);
    // The last line was ended, so the reader must hold no leftover bytes.
    EXPECT_EQ(reader.held(), 0u);
}

TEST(OncRpc, RecordsJoinFragmentsAndWaitForTheWholeOfThem) {
    // Two fragments of one record, then the start of another.
    std::string received = std::string("\x00\x00\x00\x03", 4) + "abc" +
                           std::string("\x80\x00\x00\x02", 4) + "de" + std::string("\x80\x00", 2);
    std::string message;
    // The top bit of a four-byte header marks the last fragment and the rest is its length:
    // 0x00000003 brings "abc" with more to come, and 0x80000002 brings "de" and ends the record.
    // The bytes used are removed from `received`, which leaves the two that start the next header.
    EXPECT_EQ(rpc::take_record(received, message, 100), rpc::RecordStatus::whole);
    EXPECT_EQ(message, "abcde");
    EXPECT_EQ(rpc::take_record(received, message, 100), rpc::RecordStatus::incomplete);
    // The header is now complete, 0x80000005, but only two of its five bytes are there. The
    // earlier incomplete call must have left the first half of the header in place for this to
    // work.
    received += std::string("\x00\x05", 2) + "xy";
    EXPECT_EQ(rpc::take_record(received, message, 100), rpc::RecordStatus::incomplete);
    // The limit is checked against the length the header announces, 5 against 4, so an oversized
    // record is refused at once and its bytes are not waited for.
    EXPECT_EQ(rpc::take_record(received, message, 4), rpc::RecordStatus::too_long);
    // The explicit length of 9, four header bytes and five letters, is needed because a string
    // built from the bare literal would stop at its first zero byte.
    EXPECT_EQ(rpc::record("hello"), std::string("\x80\x00\x00\x05hello", 9));
}

TEST(OncRpc, ARecordInMoreFragmentsThanItsSizeAllowsIsTooLong) {
    const std::string empty("\x00\x00\x00\x00", 4);
    std::string received;
    // A header of four zero bytes is an empty fragment that is not the last. Such fragments never
    // add to the message size, so the size limit alone would let them pile up; this fills up
    // exactly to the allowed count.
    for (std::size_t i = 0; i < rpc::max_fragments(100); ++i) received += empty;
    std::string message;
    EXPECT_EQ(rpc::take_record(received, message, 100), rpc::RecordStatus::incomplete);
    // Empty fragments that never end the record are refused past the bound,
    // not waited on for ever.
    received += empty;
    EXPECT_EQ(rpc::take_record(received, message, 100), rpc::RecordStatus::too_long);
    // As many fragments as allowed make a record.
    std::string whole;
    // The loop starts at 1 and so adds one fragment fewer than the maximum; the closing fragment
    // with "y" makes up the number. With one byte in each, the message is as long as the fragment
    // count and must fit the size limit of 100 as well.
    for (std::size_t i = 1; i < rpc::max_fragments(100); ++i)
        whole += std::string("\0\0\0\x01x", 5);
    whole += std::string("\x80\0\0\x01y", 5);
    EXPECT_EQ(rpc::take_record(whole, message, 100), rpc::RecordStatus::whole);
    EXPECT_EQ(message, std::string(rpc::max_fragments(100) - 1, 'x') + "y");
    // A whole record is taken out completely, headers included.
    EXPECT_EQ(whole, "");
}

// What a write takes of bytes that came unasked is bounded: a peer that
// never stops sending cannot hold it or fill the memory.
TEST(ByteStream, TakingWhatHasArrivedStopsAtItsBound) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The stream owns one end and `peer` the other. The peer's end stays open until the test is
    // over, so an empty socket is seen as nothing waiting and not as the end of the stream.
    ByteStream stream(UniqueFd(fds[0]), true);
    const UniqueFd peer(fds[1]);
    const std::string chunk(4096, 'x');
    std::size_t sent = 0;
    // Nobody reads while this fills the socket, so a blocking send would hang once the buffer is
    // full. MSG_DONTWAIT makes it fail instead, and the loop ends there or at 128 KiB, whichever
    // comes first.
    while (sent < (1u << 17) &&
           ::send(peer.get(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
        sent += chunk.size();
    // More than 32 KiB must be waiting, twice the 16 KiB bound used next; otherwise stopping at
    // the bound could not be told from running out of data.
    ASSERT_GT(sent, 1u << 15);
    std::string into;
    // The bound is where reading stops and not an exact size, as the last read may go past it. The
    // two checks below therefore ask for at least 16 KiB and less than everything that was sent.
    EXPECT_EQ(stream.take_waiting(into, 1u << 14).status, StreamStatus::ok);
    EXPECT_GE(into.size(), 1u << 14);
    EXPECT_LT(into.size(), sent);
    // The rest is still there, and then nothing is.
    EXPECT_EQ(stream.take_waiting(into, 1u << 20).status, StreamStatus::ok);
    EXPECT_EQ(into.size(), sent);
    // Finding nothing is also `ok` and returns without waiting, so a caller learns whether bytes
    // came from the growth of `into` and not from the status.
    EXPECT_EQ(stream.take_waiting(into, 1u << 20).status, StreamStatus::ok);
    EXPECT_EQ(into.size(), sent);
}

TEST(OncRpc, XdrPadsOpaqueDataAndRefusesToReadPastTheEnd) {
    rpc::XdrWriter out;
    // XDR writes the length, 5, then the data padded with zeros to a multiple of four: 4 + 8
    // bytes, and 4 more for the -2, which makes the 16 compared below.
    out.opaque("abcde");
    out.i32(-2);
    // The literal is split after \x05 because a hexadecimal escape takes every hex digit that
    // follows, and "abcde" would otherwise be swallowed by it.
    EXPECT_EQ(out.bytes(), std::string("\0\0\0\x05"
                                       "abcde\0\0\0\xff\xff\xff\xfe",
                                       16));
    rpc::XdrReader in(out.bytes());
    // The argument is the longest data accepted, and a length equal to it passes. That -2 is read
    // correctly next shows that the three padding bytes were skipped.
    EXPECT_EQ(in.opaque(5), "abcde");
    EXPECT_EQ(in.i32(), -2);
    EXPECT_TRUE(in.ok());
    // A read past the end is recorded in the reader, so a caller can do a series of reads and
    // check ok() once afterwards, before using the values.
    in.u32();
    EXPECT_FALSE(in.ok());
    rpc::XdrReader limited(out.bytes());
    // The data is five bytes against a limit of four. The result is an empty string, which is also
    // what empty data would give, so ok() is what tells the two apart.
    EXPECT_EQ(limited.opaque(4), "");
    EXPECT_FALSE(limited.ok());
}

TEST(OncRpc, CallsAndRepliesReadBack) {
    std::uint32_t xid = 0;
    // The arguments are handed back as the raw bytes after the call header; decoding them is left
    // to whoever knows the procedure.
    const auto call = rpc::parse_call(rpc::call_message(7, 0x0607AF, 1, 11, "args"), xid);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->xid, 7u);
    EXPECT_EQ(call->program, 0x0607AFu);
    EXPECT_EQ(call->procedure, 11u);
    EXPECT_EQ(call->arguments, "args");
    const auto reply = rpc::parse_reply(rpc::accepted_reply(7, rpc::AcceptStatus::success, "done"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->accepted);
    EXPECT_EQ(reply->results, "done");
    // This reply also parses, and the failure shows only in its status, so a caller has to look at
    // `status` before it uses the results.
    const auto refused =
        rpc::parse_reply(rpc::accepted_reply(8, rpc::AcceptStatus::program_mismatch));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, rpc::AcceptStatus::program_mismatch);
    // A denied reply is still a well-formed message, so the parse gives a value and `accepted`
    // carries the refusal.
    const auto denied = rpc::parse_reply(rpc::version_mismatch_reply(9));
    ASSERT_TRUE(denied);
    EXPECT_FALSE(denied->accepted);
    // Four bytes hold no more than the transaction number, so there is no reply to return, in
    // contrast to the refusals above.
    EXPECT_FALSE(rpc::parse_reply(std::string_view("\0\0\0\x01", 4)).has_value());
}

TEST(ReplyFraming, RepliesAreCutAtTheirTerminatorWithinTheReadsCapacity) {
    // `received`, `terminator`, `max` and `ended` go into take_reply; the other three are what
    // must come out: the reply if there is one, whether it reaches the end of the message, and the
    // bytes that stay behind.
    struct Case {
        std::string received;
        std::string terminator;
        std::size_t max;
        bool ended;
        std::optional<std::string> reply;
        bool ends_reply;
        std::string left;
    };
    // With a capacity of 4, "abcd" gives nothing yet because the fifth byte may be its terminator.
    // Once that byte is an "e", the reply is known to be longer, so "abcd" is handed out with
    // ends_reply false and "e" is kept for the next read. In "abcdef\n" the terminator is there
    // but too far along, and the cut is the same.
    const std::vector<Case> cases{
        {"3.3\n4.4\n", "\n", 10, false, "3.3", true, "4.4\n"},
        {"3.3", "\n", 10, false, std::nullopt, false, "3.3"},
        // A CR LF terminator whose LF has not come yet.
        {"0\r", "\r\n", 10, false, std::nullopt, false, "0\r"},
        {"0\r\n", "\r\n", 10, false, "0", true, ""},
        // A reply of exactly the capacity comes whole, with its terminator.
        {"abcd\n", "\n", 4, false, "abcd", true, ""},
        // A longer one comes in pieces; until its terminator could have come
        // within them, nothing.
        {"abcd", "\n", 4, false, std::nullopt, false, "abcd"},
        {"abcde", "\n", 4, false, "abcd", false, "e"},
        {"abcdef\n", "\n", 4, false, "abcd", false, "ef\n"},
        // Marked as ended (VXI-11's END): whole without its terminator too.
        {"abc", "\n", 4, true, "abc", true, ""},
    };
    for (const Case& c : cases) {
        // take_reply removes what it hands out from the buffer it is given, so it works on a copy
        // and the table row stays intact.
        std::string received = c.received;
        const auto reply = take_reply(received, c.terminator, c.max, c.ended);
        // Both optionals are dereferenced below, so the test must stop here if only one of them
        // has a value.
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << c.received;
        if (reply) {
            EXPECT_EQ(reply->bytes, *c.reply) << c.received;
            EXPECT_EQ(reply->ends_reply, c.ends_reply) << c.received;
        }
        // The terminator is neither in the reply nor left in the buffer. When there is no reply
        // yet, the buffer must be untouched, so that a later call can go on with the same bytes.
        EXPECT_EQ(received, c.left) << c.received;
    }
}

}  // namespace
}  // namespace benchrig::gpib_resources
