#include "backends/gpib_resources/resource_string.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "os/endpoint.hpp"

namespace benchrig::gpib_resources {

namespace {

// The fields between "::", where an IPv6 host in brackets keeps its colons.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool bracket = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') bracket = true;
        if (text[i] == ']') bracket = false;
        if (!bracket && text.substr(i, 2) == "::") {
            parts.push_back(text.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::optional<long> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "TCPIP0" against "TCPIP": the board number after the keyword, 0 when
// there is none; nothing when the field is another keyword.
std::optional<int> board(std::string_view field, std::string_view keyword) {
    if (field.size() < keyword.size() || !same_word(field.substr(0, keyword.size()), keyword))
        return std::nullopt;
    const std::string_view digits = field.substr(keyword.size());
    if (digits.empty()) return 0;
    const auto number = whole_number(digits);
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

// 'text', for messages; built by appending, since a short literal put before
// a temporary string ("'" + std::string(text)) trips GCC 12's -Wrestrict
// false positive (its bug 105329) in a Release build.
std::string quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

// A host name or address; an IPv6 address loses its brackets.
std::optional<std::string> host(std::string_view field, std::string& why) {
    auto name = host_name(field);
    if (!name) why = quoted(without_brackets(field)) + " is no host name or address";
    return name;
}

std::optional<std::uint16_t> port(std::string_view field, std::string& why) {
    const auto number = port_number(field);
    if (!number) why = quoted(field) + " is no TCP port (1 to 65535)";
    return number;
}

std::optional<int> gpib_number(std::string_view field, std::string_view what, std::string& why) {
    const auto number = whole_number(field);
    if (!number || *number < 0 || *number > 30) {
        why = quoted(field) + " is no GPIB " + std::string(what) + " address (0 to 30)";
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

// A VXI-11 device name: inst0, gpib0,5, or what a gateway calls its ports.
bool device_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == '_' || c == '.';
    });
}

const std::string_view instrument_forms =
    "expected TCPIP::host::port::SOCKET, TCPIP::host[::device]::INSTR or "
    "GPIB[board]::primary[::secondary]::INSTR";

Parsed<InstrumentResource> tcpip(const std::vector<std::string_view>& f) {
    Parsed<InstrumentResource> parsed;
    if (f.size() < 2) {
        parsed.why = std::string(instrument_forms);
        return parsed;
    }
    const auto name = host(f[1], parsed.why);
    if (!name) return parsed;
    if (f.size() == 4 && same_word(f[3], "SOCKET")) {
        const auto number = port(f[2], parsed.why);
        if (number) parsed.value = SocketResource{*name, *number};
        return parsed;
    }
    // TCPIP::host, TCPIP::host::INSTR, TCPIP::host::device[::INSTR]
    const bool instr = same_word(f.back(), "INSTR");
    const std::size_t count = f.size() - (instr ? 1 : 0);
    if (count > 3 || (count == 3 && same_word(f[2], "SOCKET"))) {
        parsed.why = std::string(instrument_forms);
        return parsed;
    }
    Vxi11Resource vxi11{*name, "inst0"};
    if (count == 3) {
        vxi11.device = std::string(f[2]);
        if (vxi11.device.size() >= 6 && same_word(vxi11.device.substr(0, 6), "hislip")) {
            parsed.why = "HiSLIP (" + vxi11.device +
                         ") is not supported; use the instrument's "
                         "VXI-11 device (inst0) or its SCPI socket";
            return parsed;
        }
        if (!device_name(vxi11.device)) {
            parsed.why = quoted(vxi11.device) + " is no VXI-11 device name (inst0, gpib0,5)";
            return parsed;
        }
    }
    parsed.value = std::move(vxi11);
    return parsed;
}

Parsed<InstrumentResource> gpib(int board_number, const std::vector<std::string_view>& f) {
    Parsed<InstrumentResource> parsed;
    const bool instr = same_word(f.back(), "INSTR");
    const std::size_t count = f.size() - (instr ? 1 : 0);
    if (count < 2 || count > 3) {
        parsed.why = std::string(instrument_forms);
        return parsed;
    }
    GpibResource resource{board_number, {}};
    const auto primary = gpib_number(f[1], "primary", parsed.why);
    if (!primary) return parsed;
    resource.address.primary = *primary;
    if (count == 3) {
        const auto secondary = gpib_number(f[2], "secondary", parsed.why);
        if (!secondary) return parsed;
        resource.address.secondary = *secondary;
    }
    parsed.value = resource;
    return parsed;
}

}  // namespace

Parsed<InstrumentResource> parse_instrument_resource(std::string_view text) {
    const std::vector<std::string_view> f = fields(text);
    // The board of a TCPIP resource names a LAN interface, of which a bench
    // PC has one that matters: it is accepted and not used.
    if (board(f[0], "TCPIP")) return tcpip(f);
    if (const auto number = board(f[0], "GPIB")) return gpib(*number, f);
    Parsed<InstrumentResource> parsed;
    parsed.why = board(f[0], "PRLGX-TCPIP") || board(f[0], "PRLGX-ASRL")
                     ? "a Prologix controller is an interface of the back end (its `interfaces`); "
                       "an instrument behind it is GPIB[board]::primary::INSTR"
                     : std::string(instrument_forms);
    return parsed;
}

Parsed<InterfaceResource> parse_interface_resource(std::string_view text) {
    const std::vector<std::string_view> f = fields(text);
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

}  // namespace benchrig::gpib_resources
