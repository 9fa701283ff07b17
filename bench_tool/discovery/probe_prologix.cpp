// The scans of GPIB interfaces the command line names: the instruments
// behind each Prologix controller (named, or found on a serial line) and on
// each linux-gpib board, found by asking *IDN? at each address of the scan
// through the library's own transport of the interface (neither has
// another way to tell an address that listens: a Prologix controller's
// empty address is a read that times out, a linux-gpib board's a write no
// one listens to).
#include <algorithm>
#include <cctype>
#include <charconv>

#include "discovery.hpp"
#include "identify.hpp"

namespace benchrig::discovery {

namespace {

// "PRLGX-TCPIP1::host::INTFC" as board `board`'s interface:
// "PRLGX-TCPIP<board>::host::INTFC".
std::string on_board(const std::string& interface, std::size_t board) {
    const std::size_t end = interface.find("::");
    std::string keyword = interface.substr(0, end);
    while (!keyword.empty() && std::isdigit(static_cast<unsigned char>(keyword.back())))
        keyword.pop_back();
    return keyword + (board == 0 ? "" : std::to_string(board)) +
           (end == std::string::npos ? "" : interface.substr(end));
}

// The board of a linux-gpib interface string, GPIB[board]::INTFC; none for
// another string.
std::optional<int> linux_gpib_board(std::string_view interface) {
    if (!interface.starts_with("GPIB") || !interface.ends_with("::INTFC")) return std::nullopt;
    const std::string_view digits = interface.substr(4, interface.size() - 4 - 7);
    if (digits.empty()) return 0;
    int board = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), board);
    if (error != std::errc() || end != digits.end()) return std::nullopt;
    return board;
}

// The instruments behind `interface`, board `board` of the bench (`named`
// as the command line names it), each address of the scan asked *IDN?
// within the kind's deadline for each interface; gives how many answered.
std::size_t scan_interface(const std::string& named, const std::string& interface, int board,
                           std::string_view what, const Options& options, Discovered& found,
                           KindRun& run) {
    const std::string gpib = "GPIB" + std::to_string(board) + "::";
    std::vector<std::pair<int, std::string>> placed;
    for (int a = options.first_address; a <= options.last_address; ++a)
        placed.emplace_back(a, gpib + std::to_string(a) + "::INSTR");
    ProbeBus bus(placed, {interface}, options.identity_timeout_ms);
    if (!bus.fault().empty()) {
        run.notes.push_back(named + ": " + bus.fault());
        return 0;
    }
    const std::string range = " (addresses " + std::to_string(options.first_address) + " to " +
                              std::to_string(options.last_address) + ")";
    return scan_addresses(bus, placed,
                          {.target = interface,
                           .address_label = "address ",
                           .where = "the scan of " + std::string(what) + " " + interface + range,
                           .interface = interface},
                          options, found, run);
}

std::string counted(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

void probe_prologix(const Options& options, Deadline, Discovered& found, KindRun& run) {
    std::vector<std::string> controllers = options.prologix;
    for (const auto& c : found.serial_controllers) controllers.push_back(c.interface);
    // The boards the linux-gpib boards named are not the controllers'.
    std::vector<int> taken;
    for (const std::string& board : options.linux_gpib) {
        if (const auto b = linux_gpib_board(board)) taken.push_back(*b);
    }
    std::size_t identified = 0;
    int board = 0;
    for (const std::string& controller : controllers) {
        while (std::find(taken.begin(), taken.end(), board) != taken.end()) ++board;
        const std::string interface = on_board(controller, static_cast<std::size_t>(board));
        identified +=
            scan_interface(controller, interface, board, "controller", options, found, run);
        ++board;
    }
    run.summary = counted(controllers.size(), "controller") + " scanned, " +
                  counted(identified, "instrument");
}

void probe_linux_gpib(const Options& options, Deadline, Discovered& found, KindRun& run) {
    std::size_t identified = 0;
    for (const std::string& interface : options.linux_gpib) {
        const std::optional<int> board = linux_gpib_board(interface);
        if (!board) {
            run.notes.push_back(interface +
                                ": not a linux-gpib board's interface, GPIB[board]::INTFC");
            continue;
        }
        identified +=
            scan_interface(interface, interface, *board, "linux-gpib board", options, found, run);
    }
    run.summary = counted(options.linux_gpib.size(), "board") + " scanned, " +
                  counted(identified, "instrument");
}

}  // namespace benchrig::discovery
