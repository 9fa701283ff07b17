// The kinds of GPIB interface the back end's `interfaces` name, one row each
// (links/interface_kind.hpp): the list below. From it follow the keys an
// entry of `interfaces` may hold, the kind that reads each entry (its
// `kind`, or the keyword of its resource), and the transport row of the
// instruments behind the interfaces, GPIB[board]::primary[::secondary]::INSTR,
// which sends each through the kind of its board's interface by a
// std::visit over the interface, so that a kind lacking a member does not
// compile. Adding a kind is its folder, its row here and its CMake line.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_INTERFACE_TABLE_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_INTERFACE_TABLE_HPP

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "backends/gpib_resources/links/gpib_address.hpp"
#include "backends/gpib_resources/links/interface_kind.hpp"
#include "backends/gpib_resources/links/transport.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_interfaces.hpp"
#include "backends/gpib_resources/prologix/prologix_interfaces.hpp"
#include "os/fork_safe_mutex.hpp"
#include "text/constant_text.hpp"

namespace benchrig::gpib_resources {

// The keyword of the instruments' resources, which a kind's interfaces may
// have too (GPIB0::INTFC).
inline constexpr std::string_view gpib_keyword = "GPIB";

template <typename... Kinds>
struct InterfaceList {
    using Interface = std::variant<typename Kinds::Interface...>;
    using Table = std::tuple<Kinds...>;

    template <typename I>
    static constexpr std::size_t index_of = [] {
        static_assert((std::is_same_v<I, typename Kinds::Interface> + ...) == 1,
                      "each kind's interfaces are of a type of its own");
        constexpr bool is[] = {std::is_same_v<I, typename Kinds::Interface>...};
        std::size_t index = 0;
        while (!is[index]) ++index;
        return index;
    }();
    template <typename I>
    using KindOf = std::tuple_element_t<index_of<I>, Table>;

    // GPIB, then every other keyword of the kinds' interfaces: the keywords
    // of the transport row, which tells an interface given as an instrument
    // where it belongs.
    static constexpr auto keywords = [] {
        constexpr std::size_t count = [] {
            std::size_t n = 1;
            const auto add = [&](const auto& some) {
                for (std::string_view word : some) n += word == gpib_keyword ? 0 : 1;
            };
            (add(Kinds::keywords), ...);
            return n;
        }();
        std::array<std::string_view, count> words{gpib_keyword};
        std::size_t at = 1;
        const auto put = [&](const auto& some) {
            for (std::string_view word : some) {
                if (word != gpib_keyword) words[at++] = word;
            }
        };
        (put(Kinds::keywords), ...);
        return words;
    }();

    // The keys of an entry: its resource, its kind, then each kind's own.
    static constexpr auto entry_keys = [] {
        std::array<SettingKey, 2 + (Kinds::keys.size() + ...)> keys{{
            {"resource", SettingType::text, "the interface's resource string"},
            {"kind", SettingType::text,
             "what the interface is; when left out, the kind its resource's keyword names"},
        }};
        std::size_t at = 2;
        const auto put = [&](const auto& some) {
            for (const SettingKey& key : some) keys[at++] = key;
        };
        (put(Kinds::keys), ...);
        return keys;
    }();

    // Each kind's `what`, joined: "Prologix controllers over TCP or serial
    // and linux-gpib boards".
    template <typename Put>
    static constexpr void whats(Put&& put) {
        constexpr std::size_t count = sizeof...(Kinds);
        std::size_t index = 0;
        ((put(index == 0           ? ""
              : index + 1 == count ? " and "
                                   : ", "),
          put(Kinds::what), ++index),
         ...);
    }
    // Each kind's name and its forms: "prologix (PRLGX-...), linux-gpib (GPIB[board]::INTFC)".
    template <typename Put>
    static constexpr void kinds(Put&& put) {
        std::size_t index = 0;
        ((put(index++ == 0 ? "" : ", "), put(Kinds::kind), put(" ("), put(Kinds::form), put(")")),
         ...);
    }
};

using Interfaces = InterfaceList<PrologixInterfaces, LinuxGpibInterfaces>;

inline constexpr auto interfaces_what = constant_text([](auto put) {
    put("GPIB instruments behind ");
    Interfaces::whats(put);
});
inline constexpr auto interfaces_meaning = constant_text([](auto put) {
    put("the GPIB interfaces GPIB[board]::... resources go through, each its resource string "
        "or a mapping of it (`resource`) and its settings; the kinds: ");
    Interfaces::kinds(put);
});

// The instruments behind the interfaces.
struct InterfaceTransport {
    using Resource = GpibResource;
    static constexpr std::array<SettingKey, 1> settings{{
        {"interfaces", SettingType::entries, interfaces_meaning.view(),
         Interfaces::entry_keys.data(), Interfaces::entry_keys.size()},
    }};
    static constexpr auto keywords = Interfaces::keywords;
    static constexpr std::string_view form = "GPIB[board]::primary[::secondary]::INSTR";
    static constexpr std::string_view what = interfaces_what.view();
    static constexpr bool locks = false;

    // The bench's interfaces by board. Every transfer to an instrument on a
    // board is made under the board's lock (Route::lock), whatever its kind:
    // the board's instruments share its connection, a Prologix controller's
    // or a linux-gpib board's.
    struct Board {
        Interfaces::Interface interface;
        BoardUse use{};
        std::shared_ptr<ForkSafeMutex> lock = std::make_shared<ForkSafeMutex>();
    };
    struct Shared {
        std::map<int, Board> boards{};
    };

    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    static std::string destination(const Resource& resource);
    // The interfaces that parse, each fault of the others added when
    // `faults` is given: one that is no interface, a second one for a
    // board, a second one for one place.
    static Shared share(const BenchModel& bench, const BackendSettings& settings,
                        ModelFaults* faults);
    // An instrument on a board no interface is.
    static std::optional<std::string> refusal(const Resource& resource, const Shared& shared,
                                              const BackendSettings& settings);
    static void make_link(const Resource& resource, const LinkSetup& setup, Shared& shared,
                          Route& route);
};

}  // namespace benchrig::gpib_resources

#endif
