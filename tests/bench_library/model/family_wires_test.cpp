// Wires between the families (board pins to port lines) are the
// simulation's own: a bench file whose chain or ports run elsewhere, or
// that has no ports at all, is refused at the wires' key, whichever back
// ends it names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bench_file/bench_file.hpp"
#include "one_device_chain.hpp"

namespace benchrig {
namespace {

// The smallest chain with its input pin A wired to data line 2 of port
// 0x378: what the simulation runs when both families are simulated.
const std::string wired_chain = std::string(test::one_device_chain) + R"(  board:
    pin_device: U1
    port_wires:
      - {pin: U1.A, port: 0x378, port_pin: 2}
)";

constexpr std::string_view one_port = "parallel_ports:\n  - address: 0x378\n";

// The diagnostics of a bench file with the wired chain, `backends` under
// `backends:` and `ports` after the chain, each as "KEY: MESSAGE".
std::string diagnostics_of(std::string_view backends, std::string_view ports) {
    const std::string text =
        "version: 1\nbackends:\n" + std::string(backends) + wired_chain + std::string(ports);
    const ParsedBench parsed = parse_bench(text, "b.yaml");
    std::string joined;
    for (const BenchDiagnostic& d : parsed.diagnostics) joined += d.key + ": " + d.message + "\n";
    return joined;
}

TEST(FamilyWires, BoardPinsMeetPortLinesOnlyWhereBothFamiliesAreSimulated) {
    const std::string openocd = "  jtag: {name: openocd, config: x.cfg}\n";
    const std::string ppdev = "  parallel_ports: {name: ppdev}\n";
    const std::string simulation = "  jtag: {name: simulation}\n";
    const std::string cable = "  jtag: {name: parport_cable, cable: dlc5, address: 0x278}\n";
    const auto refused = [](std::string_view here) {
        return "jtag.board.port_wires: the board's pins are wired to parallel-port lines only "
               "when the JTAG chain and the parallel ports are both simulated; here " +
               std::string(here) + "\n";
    };
    struct Case {
        std::string backends;
        std::string_view ports;
        std::string expected;  // empty: the bench loads
    };
    const Case cases[] = {
        {openocd + ppdev, one_port, refused("the chain is on openocd and the ports are on ppdev")},
        {openocd, "", refused("the chain is on openocd and the bench has no parallel ports")},
        {openocd, one_port, refused("the chain is on openocd and the ports are simulated")},
        // Said once, by the model, whatever real back end runs the chain.
        {cable, one_port, refused("the chain is on parport_cable and the ports are simulated")},
        {ppdev, one_port, refused("the chain is simulated and the ports are on ppdev")},
        {simulation, "", refused("the chain is simulated and the bench has no parallel ports")},
        {simulation, one_port, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnostics_of(c.backends, c.ports), c.expected) << c.backends << c.ports;
}

}  // namespace
}  // namespace benchrig
