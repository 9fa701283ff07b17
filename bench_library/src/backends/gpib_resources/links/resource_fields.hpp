// The pieces of the VISA-style resource strings that say where an
// instrument, or a controller it is reached through, really is:
// "TCPIP0::192.0.2.10::5025::SOCKET" is four fields between "::", the
// first a keyword with the board number after it. Keywords are matched
// without regard to case; an IPv6 host is written in brackets, "[::1]".
// Each transport reads its own forms from these pieces
// (transport_table.hpp lists them).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_RESOURCE_FIELDS_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_RESOURCE_FIELDS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchrig::gpib_resources {

// A parse: the value, or why the text is none. Neither: the text is none of
// the forms accepted, which the caller names.
template <typename T>
struct Parsed {
    std::optional<T> value{};
    std::string why{};
};

// The fields between "::", where an IPv6 host in brackets keeps its colons.
std::vector<std::string_view> resource_fields(std::string_view text);

// Whether two keywords are the same, regardless of case.
bool same_word(std::string_view a, std::string_view b);

// "TCPIP0" against "TCPIP": the board number after the keyword, 0 when
// there is none; nothing when the field is another keyword.
std::optional<int> board(std::string_view field, std::string_view keyword);

// 'text', for messages.
std::string quoted(std::string_view text);

// A host name or address, or why the field is none; an IPv6 address loses
// its brackets.
std::optional<std::string> host(std::string_view field, std::string& why);

// A TCP port 1 to 65535, or why the field is none.
std::optional<std::uint16_t> port(std::string_view field, std::string& why);

// A GPIB address 0 to 30, the `what` one ("primary"), or why the field is none.
std::optional<int> gpib_number(std::string_view field, std::string_view what, std::string& why);

}  // namespace benchrig::gpib_resources

#endif
