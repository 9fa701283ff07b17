// The Prologix probe: the instruments behind each controller the command
// line names, found by asking *IDN? at each address of the scan through the
// library's Prologix transport (the protocol has no other way to tell an
// address that listens).
#include <cctype>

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

}  // namespace

void probe_prologix(const Options& options, Deadline, Discovered& found, KindRun& run) {
    std::size_t identified = 0;
    std::vector<std::string> controllers = options.prologix;
    for (const auto& c : found.serial_controllers) controllers.push_back(c.interface);
    for (std::size_t board = 0; board < controllers.size(); ++board) {
        const std::string interface = on_board(controllers[board], board);
        const std::string gpib = "GPIB" + std::to_string(board) + "::";
        std::vector<std::pair<int, std::string>> placed;
        for (int a = options.first_address; a <= options.last_address; ++a)
            placed.emplace_back(a, gpib + std::to_string(a) + "::INSTR");
        ProbeBus bus(placed, {interface}, options.identity_timeout_ms);
        if (!bus.fault().empty()) {
            run.notes.push_back(controllers[board] + ": " + bus.fault());
            continue;
        }
        const Deadline deadline = Deadline::after_ms(run.deadline_ms);
        std::string last_failure;
        std::size_t here = 0;
        for (const auto& [address, resource] : placed) {
            const int timeout = bounded_timeout(options.scan_timeout_ms, deadline);
            if (timeout <= 0) {
                run.notes.push_back(interface + ": the scan's deadline passed before address " +
                                    std::to_string(address));
                break;
            }
            const Identified got = bus.identify(address, timeout);
            if (got.identity.empty()) {
                last_failure = got.failure;
                continue;
            }
            ++here;
            Finding f;
            f.kind = "prologix";
            f.resource = resource;
            f.address = address;
            f.interface = interface;
            f.identity = got.identity;
            f.where = "the scan of controller " + interface + " (addresses " +
                      std::to_string(options.first_address) + " to " +
                      std::to_string(options.last_address) + ")";
            found.findings.push_back(std::move(f));
        }
        if (here == 0)
            run.notes.push_back(interface + ": no instrument answered" +
                                (last_failure.empty() ? "" : " (" + last_failure + ")"));
        identified += here;
    }
    run.summary = std::to_string(controllers.size()) + " controller" +
                  (controllers.size() == 1 ? "" : "s") + " scanned, " + std::to_string(identified) +
                  " instrument" + (identified == 1 ? "" : "s");
}

}  // namespace benchrig::discovery
