// The library's serial transport against the served serial instruments
// (benchrig-serve --asrl, in this process): the whole path of a query on
// an ASRL resource, and the line the bench file's `serial` key asks for,
// as the served side reads it with tcgetattr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/settings.hpp"
#include "bench_file/default_bench.hpp"
#include "gpib_test_support.hpp"
#include "line_settings.hpp"
#include "process/process_bench.hpp"
#include "served_lines.hpp"

namespace benchrig_test {
namespace {

using benchrig::FlowControl;
using benchrig::Parity;
using benchrig::SerialLineModel;

// The default bench with both instruments on the served lines, the supply's
// line set as `line` says, in place of the process's bench.
void install_on(const ServedLines& lines, const SerialLineModel& line) {
    benchrig::BenchModel model = benchrig::default_bench();
    model.backend(benchrig::Family::gpib).name = "resources";
    for (benchrig::Placement& placement : model.instruments)
        placement.resource = "ASRL" + lines.link(placement.name) + "::INSTR";
    model.instruments[0].serial = line;
    benchrig::process_bench() = benchrig::build_bench(model);
    benchrig::library_settings().reset();
}

TEST(LibraryOnServedLines, QueriesReachTheSimulatedInstrumentsOverTheirLines) {
    ServedLines lines(benchrig::default_bench());
    install_on(lines, {});
    ASSERT_EQ(set_gpib_timeout(2000), BENCHRIG_OK);
    // Their identities are checked at first contact, over the line.
    EXPECT_EQ(reply_to(supply, "*IDN?"), "Benchrig,PS-3005,SIM0001,1.0");
    EXPECT_EQ(write(supply, "VOLT 3.3;OUTP ON"), 16);
    // A write returns once its bytes are on the line: the supply's reply to
    // *OPC? says it has acted on them before the meter, on another line, reads.
    EXPECT_EQ(reply_to(supply, "*OPC?"), "1");
    EXPECT_EQ(reply_to(meter, "MEAS:VOLT:DC?"), "3.300000E+00");
    EXPECT_EQ(write(supply, "FOO"), 3);
    EXPECT_EQ(next_error(supply), "-113,\"Undefined header\"");
    EXPECT_EQ(next_error(supply), "0,\"No error\"");
    // An empty write finds the instrument, as the survey asks it.
    EXPECT_EQ(write(meter, ""), 0);
    benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
}

TEST(LibraryOnServedLines, TheLineIsSetAsTheBenchFileSays) {
    struct Case {
        SerialLineModel asked;
        LineSettings read;  // what a pty keeps of it
    };
    // A pty keeps no parity enable and no character size but 8 bits, so
    // even parity and 7 data bits read as none and 8 there.
    const std::vector<Case> cases{
        {{}, pty_line(9600, 1, false, false, false, false)},
        {{.baud_rate = 19200, .parity = Parity::odd, .stop_bits = 2},
         pty_line(19200, 2, true, false, false, false)},
        {{.baud_rate = 115200,
          .data_bits = 7,
          .parity = Parity::even,
          .flow_control = FlowControl::rts_cts},
         pty_line(115200, 1, false, false, true, false)},
        {{.baud_rate = 4800, .parity = Parity::mark, .flow_control = FlowControl::xon_xoff},
         pty_line(4800, 1, true, true, false, true)},
        {{.baud_rate = 300, .parity = Parity::space}, pty_line(300, 1, false, true, false, false)},
    };
    ServedLines lines(benchrig::default_bench());
    for (const Case& c : cases) {
        SCOPED_TRACE("baud " + std::to_string(c.asked.baud_rate));
        install_on(lines, c.asked);
        ASSERT_EQ(set_gpib_timeout(2000), BENCHRIG_OK);
        EXPECT_EQ(reply_to(supply, "*IDN?"), "Benchrig,PS-3005,SIM0001,1.0");
        const auto read = line_settings(lines.served_side("supply"));
        ASSERT_TRUE(read);
        EXPECT_EQ(described(*read), described(c.read));
    }
    benchrig::process_bench() = benchrig::build_bench(benchrig::default_bench());
}

}  // namespace
}  // namespace benchrig_test
