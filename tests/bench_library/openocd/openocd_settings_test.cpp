// The openocd back end's keys in a bench file: what each fault gives, with
// its line and key, and a file that names its adapter loads without any
// OpenOCD being started (checking a file touches no hardware).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "bench_file/bench_file.hpp"
#include "one_device_chain.hpp"

namespace benchrig {
namespace {

// The smallest chain, on its board.
const std::string chain = std::string(test::one_device_chain) + "  board: {pin_device: U1}\n";

// `settings` written under `backends.jtag` at line 4, the chain after it.
std::string diagnostics_of(std::string_view settings) {
    const std::string text = "version: 1\nbackends:\n  jtag:\n    name: openocd\n" +
                             std::string(settings) + std::string(chain);
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    std::string joined;
    for (const BenchDiagnostic& d : parsed.diagnostics) joined += d.text() + "\n";
    return joined;
}

TEST(OpenocdSettings, EachFaultIsReportedAtItsKey) {
    struct Case {
        std::string settings;
        std::string_view expected;
    };
    const Case cases[] = {
        {"    config: interface/ftdi/olimex-arm-usb-ocd-h.cfg\n", ""},
        // Several config files, as several -f give them.
        {"    config: [interface/ftdi/olimex-arm-usb-ocd-h.cfg, board/my_board.cfg]\n", ""},
        {"    config:\n      - interface/ftdi/olimex-arm-usb-ocd-h.cfg\n      - \"\"\n",
         "b.yaml:7: backends.jtag.config[1]: an empty config file name\n"},
        {"    config: {file: x.cfg}\n", "b.yaml:5: backends.jtag.config: expected a list\n"},
        {"    commands: [adapter driver remote_bitbang, remote_bitbang port 3335]\n", ""},
        {"    tcl: 127.0.0.1:6666\n    tap: board.chain\n", ""},
        {"",
         "b.yaml:3: backends.jtag.config: name the adapter: config (an OpenOCD config file) "
         "or commands (adapter driver ...), or tcl for an OpenOCD already running\n"},
        {"    tcl: localhost\n",
         "b.yaml:5: backends.jtag.tcl: HOST:PORT of OpenOCD's Tcl server, "
         "a port from 1 to 65535\n"},
        {"    tcl: localhost:70000\n",
         "b.yaml:5: backends.jtag.tcl: HOST:PORT of OpenOCD's Tcl "
         "server, a port from 1 to 65535\n"},
        {"    tcl: localhost:6666x\n",
         "b.yaml:5: backends.jtag.tcl: HOST:PORT of OpenOCD's Tcl "
         "server, a port from 1 to 65535\n"},
        {"    tcl: \"[::1]:6666\"\n", ""},
        {"    tcl: localhost:6666\n    config: x.cfg\n",
         "b.yaml:6: backends.jtag.config: with tcl the library starts no OpenOCD, so this key has "
         "no use\n"},
        {"    config: x.cfg\n    tap: a.b\n",
         "b.yaml:6: backends.jtag.tap: only with tcl: the library names its own TAP\n"},
        {"    config: x.cfg\n    ir_scan_out: guess\n",
         "b.yaml:6: backends.jtag.ir_scan_out: one of auto, irshift, svf, none, not guess\n"},
        {"    config: x.cfg\n    timeout_ms: 0\n",
         "b.yaml:6: backends.jtag.timeout_ms: a timeout from 1 to 600000 ms\n"},
        {"    config: x.cfg\n    timeout_ms: soon\n",
         "b.yaml:6: backends.jtag.timeout_ms: expected a whole number, decimal or 0x hex\n"},
        {"    config: x.cfg\n    speed: 4\n",
         "b.yaml:6: backends.jtag.speed: unknown key (OpenOCD's adapter speed goes in "
         "commands, \"adapter speed 4000\" (kHz), or a script sets it "
         "with jtag_set_clock(hz))\n"},
        {"    config: x.cfg\n    keep_log: true\n", ""},
        {"    tcl: localhost:6666\n    keep_log: true\n",
         "b.yaml:6: backends.jtag.keep_log: with tcl the library starts no OpenOCD, so this key "
         "has no use\n"},
        // A unix socket's path holds 107 bytes and its end: OpenOCD cuts a
        // longer one short.
        {"    commands:\n      - adapter driver remote_bitbang\n      - remote_bitbang host /" +
             std::string(120, 'x') + "\n      - remote_bitbang port 0\n",
         "b.yaml:7: backends.jtag.commands[1]: remote_bitbang's unix socket path is 121 bytes; "
         "a socket's path holds at most 107 (OpenOCD would cut it short): give a shorter one\n"},
        {"    commands: [adapter driver remote_bitbang, remote_bitbang_host /" +
             std::string(120, 'x') + "]\n",
         "b.yaml:5: backends.jtag.commands[1]: remote_bitbang's unix socket path is 121 bytes; "
         "a socket's path holds at most 107 (OpenOCD would cut it short): give a shorter one\n"},
        {"    commands: [adapter driver remote_bitbang, remote_bitbang host /" +
             std::string(106, 'x') + ", remote_bitbang port 0]\n",
         ""},
        // A host name and a TCP port, or a port the config file may set.
        {"    commands: [remote_bitbang host " + std::string(120, 'x') +
             ", remote_bitbang port 3335]\n",
         ""},
        {"    config: x.cfg\n    commands: [remote_bitbang host " + std::string(120, 'x') + "]\n",
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostics_of(c.settings), c.expected) << c.settings;
}

TEST(OpenocdSettings, AnInstructionPathLongerThanIrscanTakesIsRefused) {
    // 65 instruction bits: more than OpenOCD's irscan takes.
    std::string long_chain =
        "version: 1\nbackends:\n  jtag: {name: openocd, config: x.cfg}\njtag:\n  chain:\n";
    for (int i = 0; i < 3; ++i) {
        const std::string bits = i < 2 ? std::string(32, '0') : "0";
        const std::string ones = i < 2 ? std::string(32, '1') : "1";
        const std::string length = i < 2 ? "32" : "1";
        long_chain += "    - name: D" + std::to_string(i) +
                      "\n      ir_length: " + (i < 2 ? "32" : "2") +
                      "\n      instructions:\n        - {name: EXTEST, opcode: \"" +
                      (i < 2 ? bits : std::string("00")) + "\", action: extest}\n" +
                      "        - {name: SAMPLE, opcode: \"" +
                      (i < 2 ? std::string(31, '0') + "1" : std::string("01")) +
                      "\", action: sample_preload}\n        - {name: BYPASS, opcode: \"" +
                      (i < 2 ? ones : std::string("11")) + "\", action: bypass}\n" +
                      "      boundary:\n        - {function: input, pin: A, number: 1}\n";
    }
    long_chain += "  board: {pin_device: D0}\n";
    const ParsedBench parsed = parse_bench(long_chain, "b.yaml");
    ASSERT_EQ(parsed.diagnostics.size(), 1u);
    EXPECT_EQ(parsed.diagnostics[0].text(),
              "b.yaml:5: jtag.chain: the devices' instruction registers add up to 66 bits; through "
              "openocd at most 64 (its irscan takes a 64-bit value)");
}

TEST(OpenocdSettings, ABenchOnOpenocdBuildsWithoutStartingIt) {
    const std::string text =
        "version: 1\nbackends:\n  jtag:\n    name: openocd\n"
        "    program: /nonexistent/openocd\n    config: x.cfg\n" +
        std::string(chain);
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    ASSERT_TRUE(parsed.model) << parsed.diagnostics.front().text();
    Bench bench = build_bench(*parsed.model);
    EXPECT_EQ(bench.jtag.backend_name, "openocd");
    // Refused pins are refused before any engine is needed.
    EXPECT_EQ(bench.jtag.backend->set_pin(2, 1).result, -9);
}

}  // namespace
}  // namespace benchrig
