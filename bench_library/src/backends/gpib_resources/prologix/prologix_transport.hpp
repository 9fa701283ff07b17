// Instruments on the GPIB bus behind a Prologix controller:
// GPIB[board]::primary[::secondary][::INSTR], board naming one of the back
// end's `interfaces` (prologix_resources.hpp), whose controller every
// instrument on that bus shares.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_TRANSPORT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_TRANSPORT_HPP

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/transport.hpp"
#include "backends/gpib_resources/prologix/prologix_resources.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig::gpib_resources {

class PrologixController;

struct PrologixTransport {
    using Resource = GpibResource;
    static constexpr std::array<SettingKey, 1> settings{{
        {"interfaces", SettingType::texts,
         "the Prologix controllers GPIB[board]::... resources go through: "
         "PRLGX-TCPIP[board]::host[::port]::INTFC, PRLGX-ASRL[board]::device::INTFC"},
    }};
    // An instrument that names a controller itself is told where the
    // controller goes.
    static constexpr std::array<std::string_view, 3> keywords{"GPIB", "PRLGX-TCPIP", "PRLGX-ASRL"};
    static constexpr std::string_view form = "GPIB[board]::primary[::secondary]::INSTR";
    static constexpr std::string_view what = "Prologix controllers over TCP or serial";
    static constexpr bool locks = false;

    // The bench's interfaces, and the controllers made of them at the first
    // instrument on each.
    struct Shared {
        std::map<int, InterfaceResource> by_board{};
        std::map<int, std::string> text{};  // as written
        // The script addresses behind each, for the controller's fault lines: "5, 22".
        std::map<int, std::string> addresses{};
        std::map<int, std::shared_ptr<PrologixController>> controllers{};
        // The lock of each controller, which every transfer behind it holds:
        // its instruments share the one connection.
        std::map<int, std::shared_ptr<ForkSafeMutex>> locks{};
    };

    static std::optional<Parsed<Resource>> parse(std::string_view keyword, int board,
                                                 std::span<const std::string_view> fields);
    static std::string destination(const Resource& resource);
    // The interfaces that parse, each fault of the others added when
    // `faults` is given: one that is no interface, a second one for a
    // board, a second one for one controller.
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
