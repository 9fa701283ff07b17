// The line settings of the serial instruments of a bench (a bench file's
// `serial` keys): their names, the rules they follow, and the line termios
// is set to for them.
#ifndef BENCHRIG_MODEL_SERIAL_LINE_MODEL_HPP
#define BENCHRIG_MODEL_SERIAL_LINE_MODEL_HPP

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/bench_model.hpp"
#include "model/enum_tables.hpp"
#include "model/model_faults.hpp"
#include "os/serial_line.hpp"

namespace benchrig {

struct ParityInfo {
    Parity parity;
    std::string_view name;  // as a bench file writes it, VISA's name
};

inline constexpr std::array<ParityInfo, 5> parities{{
    {Parity::none, "none"},
    {Parity::odd, "odd"},
    {Parity::even, "even"},
    {Parity::mark, "mark"},
    {Parity::space, "space"},
}};

struct FlowControlInfo {
    FlowControl flow_control;
    std::string_view name;  // as a bench file writes it, VISA's name
};

inline constexpr std::array<FlowControlInfo, 3> flow_controls{{
    {FlowControl::none, "none"},
    {FlowControl::xon_xoff, "xon_xoff"},
    {FlowControl::rts_cts, "rts_cts"},
}};

static_assert(rows_in_enum_order(parities, &ParityInfo::parity));
static_assert(rows_in_enum_order(flow_controls, &FlowControlInfo::flow_control));

// The longest query delay a bench file may give, in ms.
inline constexpr int max_query_delay_ms = 60000;

// The line of `placement`: its `serial` key, which check_serial_lines found
// sound, or VISA's defaults without one.
SerialLine serial_line(const Placement& placement);

// A sound `serial` key as a line of text: "19200 baud 7E1, rts_cts, query
// delay 20 ms" (character size, parity's initial, stop bits; the flow
// control and the query delay when there are any).
std::string serial_line_text(const SerialLineModel& serial);

// The faults of the instruments' `serial` keys, at "instruments[i].serial...":
// a speed that is none of serial_speeds, data bits outside 5 to 8, stop
// bits other than 1 or 2, a query delay outside 0 to max_query_delay_ms.
void check_serial_lines(const std::vector<Placement>& instruments, ModelFaults& faults);

}  // namespace benchrig

#endif
