#include "model/serial_line_model.hpp"

#include <string>

namespace benchrig {

SerialLine serial_line(const Placement& placement) {
    SerialLine line;
    if (!placement.serial) return line;
    const SerialLineModel& serial = *placement.serial;
    line.baud_rate = static_cast<unsigned int>(serial.baud_rate);
    line.data_bits = serial.data_bits;
    line.parity = serial.parity;
    line.stop_bits = serial.stop_bits == 2 ? 2 : 1;
    line.flow_control = serial.flow_control;
    return line;
}

std::string serial_line_text(const SerialLineModel& serial) {
    static constexpr std::array<char, parities.size()> parity_letters{'N', 'O', 'E', 'M', 'S'};
    std::string text = std::to_string(serial.baud_rate) + " baud " +
                       std::to_string(serial.data_bits) +
                       parity_letters[static_cast<std::size_t>(serial.parity)] +
                       (serial.stop_bits == 2 ? "2" : "1");
    if (serial.flow_control != FlowControl::none) {
        text += ", ";
        text += flow_controls[static_cast<std::size_t>(serial.flow_control)].name;
    }
    if (serial.query_delay_ms > 0)
        text += ", query delay " + std::to_string(serial.query_delay_ms) + " ms";
    return text;
}

namespace {

std::string speed_list() {
    std::string list;
    for (const unsigned int speed : serial_speeds) {
        if (!list.empty()) list += ", ";
        list += std::to_string(speed);
    }
    return list;
}

}  // namespace

void check_serial_lines(const std::vector<Placement>& instruments, ModelFaults& faults) {
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (!instruments[i].serial) continue;
        const SerialLineModel& serial = *instruments[i].serial;
        const std::string at = member(indexed("instruments", i), "serial");
        if (serial.baud_rate < 0 || serial.baud_rate > 4000000 ||
            !is_serial_speed(static_cast<unsigned int>(serial.baud_rate))) {
            faults.add(member(at, "baud_rate"), std::to_string(serial.baud_rate) +
                                                    " baud is no speed a serial line is set to (" +
                                                    speed_list() + ")");
        }
        if (serial.data_bits < 5 || serial.data_bits > 8) {
            faults.add(member(at, "data_bits"),
                       std::to_string(serial.data_bits) + " data bits is outside 5 to 8");
        }
        if (serial.stop_bits == 1.5) {
            faults.add(member(at, "stop_bits"),
                       "a serial line on Linux has no 1.5 stop bits: 1 or 2");
        } else if (serial.stop_bits != 1 && serial.stop_bits != 2) {
            faults.add(member(at, "stop_bits"), "stop bits are 1 or 2");
        }
        if (serial.query_delay_ms < 0 || serial.query_delay_ms > max_query_delay_ms) {
            faults.add(member(at, "query_delay_ms"),
                       "a query delay of " + std::to_string(serial.query_delay_ms) +
                           " ms is outside 0 to " + std::to_string(max_query_delay_ms));
        }
    }
}

}  // namespace benchrig
