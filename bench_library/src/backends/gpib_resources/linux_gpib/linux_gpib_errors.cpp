#include "backends/gpib_resources/linux_gpib/linux_gpib_errors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/gpib_resources/linux_gpib/linux_gpib_api.hpp"
#include "os/system_cause.hpp"

namespace benchrig::gpib_resources::linux_gpib {

namespace {

constexpr Whose board = Whose::board;
constexpr Whose instrument = Whose::instrument;

// iberr, its name, what it means, the result, whose fault it is.
constexpr std::array<ErrorMeaning, 16> meanings{{
    {EDVR, "EDVR", "a system call failed", BENCHRIG_E_UNREACHABLE, board},
    {ECIC, "ECIC", "the board is not controller-in-charge", BENCHRIG_E_UNREACHABLE, board},
    {ENOL, "ENOL", "no listener at the address", BENCHRIG_E_NO_LISTENER, instrument},
    {EADR, "EADR", "the board failed to address itself", BENCHRIG_E_UNREACHABLE, board},
    {EARG, "EARG", "an argument refused", BENCHRIG_E_INTERNAL, instrument},
    {ESAC, "ESAC", "the board is not system controller", BENCHRIG_E_UNREACHABLE, board},
    {EABO, "EABO", "aborted at its timeout", BENCHRIG_E_TIMEOUT, instrument},
    {ENEB, "ENEB", "no such board, or no descriptor left", BENCHRIG_E_UNREACHABLE, board},
    {EDMA, "EDMA", "a DMA error", BENCHRIG_E_UNREACHABLE, board},
    {EOIP, "EOIP", "an asynchronous transfer is under way", BENCHRIG_E_INTERNAL, instrument},
    {ECAP, "ECAP", "the board cannot do it", BENCHRIG_E_NOT_IMPLEMENTED, instrument},
    {EFSO, "EFSO", "a file system error", BENCHRIG_E_INTERNAL, instrument},
    {EBUS, "EBUS", "command bytes not taken in time", BENCHRIG_E_TIMEOUT, board},
    {ESTB, "ESTB", "status bytes lost", BENCHRIG_E_INTERNAL, instrument},
    {ESRQ, "ESRQ", "the SRQ line stuck on", BENCHRIG_E_INTERNAL, instrument},
    {ETAB, "ETAB", "a table problem", BENCHRIG_E_INTERNAL, instrument},
}};

// What to do about the errno of an EDVR on board `board`.
std::string remedy(long error, int board) {
    const std::string n = std::to_string(board);
    switch (error) {
        case ENOENT:
            return "; is linux-gpib installed and board " + n +
                   " configured (an interface with minor = " + n + " in /etc/gpib.conf, /dev/gpib" +
                   n + " there)?";
        case EACCES:
        case EPERM:
            return "; /dev/gpib" + n +
                   " is the gpib group's: join it (sudo adduser $USER gpib) "
                   "and log in again";
        case ENODEV:
        case ENXIO:
            return "; the kernel has no board " + n +
                   ": load its driver and run gpib_config --minor " + n;
        case EINVAL:
            return "; board " + n + " is offline: run gpib_config --minor " + n;
        default:
            return "";
    }
}

}  // namespace

ErrorMeaning meaning_of(int iberr) {
    const auto row = std::find_if(meanings.begin(), meanings.end(),
                                  [&](const ErrorMeaning& m) { return m.iberr == iberr; });
    if (row != meanings.end()) return *row;
    return {iberr, "", "an error linux-gpib does not document", BENCHRIG_E_INTERNAL,
            Whose::instrument};
}

std::string failure_text(std::string_view call, int iberr, long count, int board_index) {
    const ErrorMeaning m = meaning_of(iberr);
    std::string text(call);
    text += " failed with ";
    text += m.name.empty() ? "iberr " + std::to_string(iberr) : std::string(m.name);
    text += " (";
    text += m.meaning;
    if (iberr == EDVR && count > 0) {
        text += ": ";
        text += system_cause(static_cast<int>(count));
    }
    text += ')';
    if (iberr == EDVR) text += remedy(count, board_index);
    return text;
}

}  // namespace benchrig::gpib_resources::linux_gpib
