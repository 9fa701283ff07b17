#include "backends/gpib_resources/transport_table.hpp"

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace benchrig::gpib_resources {

namespace {

// The number after `keyword` in the first field, as `Row` reads it: a
// board number, unless the row says what follows its keyword otherwise
// (board_field: a serial device's path).
template <typename Row>
std::optional<int> keyword_number(std::string_view field, std::string_view keyword) {
    if constexpr (requires { Row::board_field(field, keyword); })
        return Row::board_field(field, keyword);
    else
        return board(field, keyword);
}

// `fields` as `Row` reads them, when they start with one of its keywords
// and are a form of it.
template <typename Row>
std::optional<Parsed<InstrumentResource>> read_as(std::span<const std::string_view> fields) {
    for (const std::string_view keyword : Row::keywords) {
        const auto number = keyword_number<Row>(fields[0], keyword);
        if (!number) continue;
        auto parsed = Row::parse(keyword, *number, fields);
        if (!parsed) continue;
        Parsed<InstrumentResource> read;
        if (parsed->value)
            read.value = std::move(*parsed->value);
        else
            read.why = parsed->why.empty() ? instrument_forms() : std::move(parsed->why);
        return read;
    }
    return std::nullopt;
}

template <typename... Rows>
Parsed<InstrumentResource> read_by(TransportList<Rows...>, std::span<const std::string_view> f) {
    std::optional<Parsed<InstrumentResource>> read;
    // The first row that reads the fields, in the rows' order.
    static_cast<void>((static_cast<bool>(read = read_as<Rows>(f)) || ...));
    if (read) return std::move(*read);
    Parsed<InstrumentResource> none;
    none.why = instrument_forms();
    return none;
}

template <typename... Rows>
std::string forms_of(TransportList<Rows...>) {
    const std::string_view forms[] = {Rows::form...};
    std::string text = "expected ";
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        if (i > 0) text += i + 1 == std::size(forms) ? " or " : ", ";
        text += forms[i];
    }
    return text;
}

}  // namespace

std::string instrument_forms() { return forms_of(Transports{}); }

Parsed<InstrumentResource> parse_instrument_resource(std::string_view text) {
    const std::vector<std::string_view> fields = resource_fields(text);
    return read_by(Transports{}, fields);
}

std::string destination(const InstrumentResource& resource) {
    return std::visit(
        [](const auto& alternative) {
            return Transports::RowOf<std::decay_t<decltype(alternative)>>::destination(alternative);
        },
        resource);
}

}  // namespace benchrig::gpib_resources
