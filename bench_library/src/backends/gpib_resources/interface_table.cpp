#include "backends/gpib_resources/interface_table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace benchrig::gpib_resources {

namespace {

// "PRLGX-TCPIP[board]::host[::port]::INTFC, PRLGX-ASRL[board]::device::INTFC
// or GPIB[board]::INTFC": every kind's forms.
template <typename... Kinds>
std::string forms_of(InterfaceList<Kinds...>) {
    const std::string_view forms[] = {Kinds::form...};
    std::string text = "expected ";
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        if (i > 0) text += i + 1 == std::size(forms) ? " or " : ", ";
        text += forms[i];
    }
    return text;
}

template <typename... Kinds>
std::string kind_names(InterfaceList<Kinds...>) {
    const std::string_view names[] = {Kinds::kind...};
    std::string text;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        text += list_separator(i, std::size(names));
        text += names[i];
    }
    return text;
}

template <typename Kind>
bool has_keyword(std::string_view first_field) {
    return std::any_of(Kind::keywords.begin(), Kind::keywords.end(),
                       [&](std::string_view word) { return board(first_field, word).has_value(); });
}

// `entry` as `Kind` reads it: its resource, and only keys the kind has.
template <typename Kind>
Parsed<Interfaces::Interface> read_as(const SettingEntry& entry, std::string_view resource) {
    Parsed<Interfaces::Interface> read;
    for (const auto& setting : entry.values) {
        // A name of its own, not a structured binding: a lambda below
        // captures it, which Clang before 16 does not allow of a binding.
        const auto& key = setting.first;
        if (key == Interfaces::entry_keys[0].key || key == Interfaces::entry_keys[1].key) continue;
        if (std::none_of(Kind::keys.begin(), Kind::keys.end(),
                         [&](const SettingKey& own) { return own.key == key; })) {
            read.why = quoted(key) + " is no setting of " + std::string(Kind::one);
            return read;
        }
    }
    Parsed<typename Kind::Interface> parsed = Kind::parse(entry, resource);
    if (parsed.value) {
        read.value.emplace(std::in_place_index<Interfaces::index_of<typename Kind::Interface>>,
                           std::move(*parsed.value));
    } else {
        read.why = parsed.why.empty() ? forms_of(Interfaces{}) : std::move(parsed.why);
    }
    return read;
}

// The interface `entry` names, read by the kind it gives or, without one,
// the first kind that has its resource's keyword.
template <typename... Kinds>
Parsed<Interfaces::Interface> read_entry(InterfaceList<Kinds...>, const SettingEntry& entry) {
    Parsed<Interfaces::Interface> read;
    const std::string* resource = entry.text(Interfaces::entry_keys[0].key);
    if (resource == nullptr) {
        read.why = "an interface needs its resource, such as GPIB0::INTFC";
        return read;
    }
    const std::string* kind = entry.text(Interfaces::entry_keys[1].key);
    const std::vector<std::string_view> fields = resource_fields(*resource);
    bool found = false;
    const auto try_kind = [&]<typename Kind>(Kind) {
        if (found) return;
        if (kind ? *kind != Kind::kind : !has_keyword<Kind>(fields[0])) return;
        found = true;
        read = read_as<Kind>(entry, *resource);
    };
    (try_kind(Kinds{}), ...);
    if (!found) {
        read.why = kind ? "expected kind " + kind_names(Interfaces{}) : forms_of(Interfaces{});
    }
    return read;
}

template <typename... Kinds>
int board_of(InterfaceList<Kinds...>, const Interfaces::Interface& interface) {
    return std::visit(
        [](const auto& i) { return Interfaces::KindOf<std::decay_t<decltype(i)>>::board_of(i); },
        interface);
}

template <typename... Kinds>
std::string place_of(InterfaceList<Kinds...>, const Interfaces::Interface& interface) {
    return std::visit(
        [](const auto& i) { return Interfaces::KindOf<std::decay_t<decltype(i)>>::place_of(i); },
        interface);
}

// What an instrument's resource written with an interface's keyword is told:
// where the interface goes, and how an instrument behind it is written.
template <typename... Kinds>
std::string interface_not_instrument(InterfaceList<Kinds...>, std::string_view keyword) {
    std::string one = "an interface";
    const auto name = [&]<typename Kind>(Kind) {
        if (one == "an interface" && std::find(Kind::keywords.begin(), Kind::keywords.end(),
                                               keyword) != Kind::keywords.end())
            one = Kind::one;
    };
    (name(Kinds{}), ...);
    return one +
           " is an interface of the back end (its `interfaces`); an instrument behind it is " +
           "GPIB[board]::primary::INSTR";
}

}  // namespace

std::optional<Parsed<GpibResource>> InterfaceTransport::parse(std::string_view keyword, int board,
                                                              std::span<const std::string_view> f) {
    Parsed<GpibResource> parsed;
    if (keyword != gpib_keyword || same_word(f.back(), "INTFC")) {
        parsed.why = interface_not_instrument(Interfaces{}, keyword);
        return parsed;
    }
    const bool instr = same_word(f.back(), "INSTR");
    const std::size_t count = f.size() - (instr ? 1 : 0);
    if (count < 2 || count > 3) return parsed;
    GpibResource resource{board, {}};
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

std::string InterfaceTransport::destination(const GpibResource& gpib) {
    std::string text = "GPIB board " + std::to_string(gpib.board) + " address " +
                       std::to_string(gpib.address.primary);
    if (gpib.address.secondary) {
        text += ',';
        text += std::to_string(*gpib.address.secondary);
    }
    return text;
}

InterfaceTransport::Shared InterfaceTransport::share(const BenchModel& bench,
                                                     const BackendSettings& settings,
                                                     ModelFaults* faults) {
    Shared shared;
    if (const std::vector<SettingEntry>* entries =
            settings.entries(InterfaceTransport::settings[0].key)) {
        std::map<std::string, std::size_t> places;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const SettingEntry& entry = (*entries)[i];
            Parsed<Interfaces::Interface> parsed = read_entry(Interfaces{}, entry);
            if (!parsed.value) {
                if (faults) faults->add(entry.path, parsed.why);
                continue;
            }
            const int number = board_of(Interfaces{}, *parsed.value);
            if (shared.boards.count(number) != 0) {
                if (faults)
                    faults->add(entry.path,
                                "a second interface for GPIB board " + std::to_string(number));
                continue;
            }
            const std::string place = place_of(Interfaces{}, *parsed.value);
            if (const auto [at, fresh] = places.emplace(place, i); !fresh) {
                if (faults) {
                    faults->add(entry.path, place + " is interface [" + std::to_string(at->second) +
                                                "] already");
                }
                continue;
            }
            Board board{std::move(*parsed.value), {}};
            board.use.text = *entry.text(Interfaces::entry_keys[0].key);
            shared.boards.emplace(number, std::move(board));
        }
    }
    for (const Placement& placement : bench.instruments) {
        const std::vector<std::string_view> f = resource_fields(placement.resource);
        const auto number = gpib_resources::board(f[0], gpib_keyword);
        if (!number) continue;
        const auto parsed = parse(gpib_keyword, *number, f);
        if (!parsed || !parsed->value) continue;
        const auto board = shared.boards.find(parsed->value->board);
        if (board == shared.boards.end()) continue;
        std::string& list = board->second.use.addresses;
        list += (list.empty() ? "" : ", ") + std::to_string(placement.address);
    }
    return shared;
}

std::optional<std::string> InterfaceTransport::refusal(const GpibResource& gpib,
                                                       const Shared& shared,
                                                       const BackendSettings& settings) {
    if (shared.boards.count(gpib.board) != 0) return std::nullopt;
    std::string why = "no interface is GPIB board " + std::to_string(gpib.board) + " (";
    why += settings.path_of(InterfaceTransport::settings[0].key);
    why += " names them: ";
    Interfaces::whats([&](std::string_view piece) { why += piece; });
    why += ')';
    return why;
}

void InterfaceTransport::make_link(const GpibResource& gpib, const LinkSetup& setup, Shared& shared,
                                   Route& route) {
    Board& board = shared.boards.at(gpib.board);
    route.lock = board.lock;
    std::visit(
        [&](const auto& interface) {
            using Kind = Interfaces::KindOf<std::decay_t<decltype(interface)>>;
            Kind::make_link(gpib, interface, board.use, setup, route);
        },
        board.interface);
}

}  // namespace benchrig::gpib_resources
