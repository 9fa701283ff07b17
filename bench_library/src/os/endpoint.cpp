#include "os/endpoint.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace benchrig {

std::string_view without_brackets(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return text.substr(1, text.size() - 2);
    return text;
}

std::optional<std::string> host_name(std::string_view text) {
    text = without_brackets(text);
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
               c == ':' || c == '%';
    });
    if (!plain) return std::nullopt;
    return std::string(text);
}

std::optional<std::uint16_t> port_number(std::string_view text, bool zero) {
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        number > 65535 || (number == 0 && !zero))
        return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

ParsedEndpoint parse_endpoint(std::string_view text, const EndpointForm& form) {
    ParsedEndpoint parsed;
    if (form.unix_path && text.find('/') != std::string_view::npos) {
        parsed.endpoint = Endpoint{.host = {}, .port = 0, .path = std::string(text)};
        return parsed;
    }
    std::string_view host = form.default_host;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) {
            parsed.fault = EndpointFault::unclosed_bracket;
            return parsed;
        }
        host = text.substr(0, close + 1);
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto number = port_number(port, form.port_zero);
    if (!number) {
        parsed.fault = EndpointFault::bad_port;
        return parsed;
    }
    auto name = host_name(host);
    if (!name) {
        parsed.fault = EndpointFault::bad_host;
        return parsed;
    }
    parsed.endpoint = Endpoint{.host = std::move(*name), .port = *number, .path = {}};
    return parsed;
}

std::string endpoint_text(const std::string& host, std::uint16_t port) {
    const bool six = host.find(':') != std::string::npos;
    return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace benchrig
