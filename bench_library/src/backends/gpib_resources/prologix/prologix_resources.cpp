#include "backends/gpib_resources/prologix/prologix_resources.hpp"

#include <utility>
#include <vector>

#include "backends/gpib_resources/links/overloaded.hpp"

namespace benchrig::gpib_resources {

Parsed<InterfaceResource> parse_interface_resource(std::string_view text) {
    const std::vector<std::string_view> f = resource_fields(text);
    Parsed<InterfaceResource> parsed;
    const std::string forms =
        "expected PRLGX-TCPIP[board]::host[::port]::INTFC or PRLGX-ASRL[board]::device::INTFC";
    if (f.size() < 3 || !same_word(f.back(), "INTFC")) {
        parsed.why = forms;
        return parsed;
    }
    if (const auto number = board(f[0], "PRLGX-TCPIP")) {
        if (f.size() > 4) {
            parsed.why = forms;
            return parsed;
        }
        const auto name = host(f[1], parsed.why);
        if (!name) return parsed;
        PrologixTcpInterface tcp{*number, *name, prologix_tcp_port};
        if (f.size() == 4) {
            const auto number_of_port = port(f[2], parsed.why);
            if (!number_of_port) return parsed;
            tcp.port = *number_of_port;
        }
        parsed.value = std::move(tcp);
        return parsed;
    }
    if (const auto number = board(f[0], "PRLGX-ASRL")) {
        if (f.size() != 3 || f[1].empty()) {
            parsed.why = forms;
            return parsed;
        }
        parsed.value = PrologixSerialInterface{*number, std::string(f[1])};
        return parsed;
    }
    parsed.why = forms;
    return parsed;
}

int board_of(const InterfaceResource& interface) {
    return std::visit([](const auto& i) { return i.board; }, interface);
}

std::string place_of(const InterfaceResource& interface) {
    return std::visit(Overloaded{
                          [](const PrologixTcpInterface& tcp) {
                              return tcp.host + ":" + std::to_string(tcp.port);
                          },
                          [](const PrologixSerialInterface& serial) { return serial.device; },
                      },
                      interface);
}

}  // namespace benchrig::gpib_resources
