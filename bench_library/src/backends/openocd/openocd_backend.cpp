#include "backends/openocd/openocd_backend.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/openocd/openocd_chain.hpp"
#include "model/board_rules.hpp"
#include "os/endpoint.hpp"

namespace benchrig::openocd {

namespace {

// A unix socket's path holds 108 bytes with its terminating NUL; OpenOCD
// cuts a longer one short without a word and connects somewhere else.
constexpr std::size_t longest_socket_path = 107;

// The words of a Tcl command line, each without the braces or quotes that
// wrap it whole: enough for the adapter commands read here.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (true) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) return words;
        line.remove_prefix(start);
        std::string_view word = line.substr(0, line.find_first_of(" \t"));
        line.remove_prefix(word.size());
        if (word.size() >= 2 && ((word.front() == '{' && word.back() == '}') ||
                                 (word.front() == '"' && word.back() == '"')))
            word = word.substr(1, word.size() - 2);
        words.push_back(word);
    }
}

// The remote_bitbang adapter reaches its peer over a unix socket when its
// port is 0 (or unset, where no config file may set it), at the path its
// host names: a path the kernel cannot take is refused at the command that
// gives it.
void check_socket_path(const OpenocdSettings& read, const BackendSettings& settings,
                       ModelFaults& faults) {
    const std::vector<std::string>& commands = read.commands;
    std::optional<std::size_t> host_at;
    std::string_view host, port;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::vector<std::string_view> words = words_of(commands[i]);
        std::string_view what, value;
        if (words.size() == 3 && words[0] == "remote_bitbang") {
            what = words[1];
            value = words[2];
        } else if (words.size() == 2 && words[0].starts_with("remote_bitbang_")) {
            what = words[0].substr(std::string_view("remote_bitbang_").size());
            value = words[1];
        }
        if (what == "host") {
            host_at = i;
            host = value;
        } else if (what == "port") {
            port = value;
        }
    }
    const bool unix_socket = port == "0" || (port.empty() && read.configs.empty());
    if (!host_at || !unix_socket || host.size() <= longest_socket_path) return;
    faults.add(indexed(settings.path_of("commands"), *host_at),
               "remote_bitbang's unix socket path is " + std::to_string(host.size()) +
                   " bytes; a socket's path holds at most " + std::to_string(longest_socket_path) +
                   " (OpenOCD would cut it short): give a shorter one");
}

// The settings as the chain takes them; the faults of what they say go to
// `faults` when it is given.
OpenocdSettings read_settings(const BackendSettings& settings, ModelFaults* faults) {
    const auto fault = [&](std::string_view key, std::string message) {
        if (faults) faults->add(settings.path_of(key), std::move(message));
    };
    OpenocdSettings read;
    if (const auto* configs = settings.texts("config")) read.configs = *configs;
    if (const auto* commands = settings.texts("commands")) read.commands = *commands;
    read.commands_path = settings.path_of("commands");
    if (const auto* program = settings.text("program")) read.program = *program;
    if (const auto* log = settings.text("log")) read.log = *log;
    if (const auto* tap = settings.text("tap")) read.tap = *tap;
    if (const auto keep = settings.flag("keep_log")) read.keep_log = *keep;
    if (const auto* tcl = settings.text("tcl")) {
        if (const ParsedEndpoint parsed = parse_endpoint(*tcl, {}); parsed.endpoint) {
            read.tcl_host = parsed.endpoint->host;
            read.tcl_port = parsed.endpoint->port;
        } else {
            fault("tcl", "HOST:PORT of OpenOCD's Tcl server, a port from 1 to 65535");
        }
        for (std::string_view key : {"config", "commands", "program", "log", "keep_log"}) {
            if (settings.has(key))
                fault(key, "with tcl the library starts no OpenOCD, so this key has no use");
        }
    } else {
        for (std::size_t i = 0; i < read.configs.size(); ++i) {
            if (read.configs[i].empty() && faults)
                faults->add(indexed(settings.path_of("config"), i), "an empty config file name");
        }
        if (read.configs.empty() && read.commands.empty())
            fault("config",
                  "name the adapter: config (an OpenOCD config file) or commands "
                  "(adapter driver ...), or tcl for an OpenOCD already running");
        if (settings.has("tap")) fault("tap", "only with tcl: the library names its own TAP");
        if (settings.has("program") && read.program.empty()) fault("program", "an empty program");
        if (faults) check_socket_path(read, settings, *faults);
    }
    if (const auto timeout = settings.integer("timeout_ms")) {
        if (*timeout < 1 || *timeout > 600000)
            fault("timeout_ms", "a timeout from 1 to 600000 ms");
        else
            read.timeout = std::chrono::milliseconds(*timeout);
    }
    if (const auto* method = settings.text("ir_scan_out")) {
        const auto row =
            std::find_if(ir_scan_outs.begin(), ir_scan_outs.end(),
                         [&](const IrScanOutInfo& info) { return info.name == *method; });
        if (row != ir_scan_outs.end()) {
            read.ir_scan_out = row->method;
        } else {
            std::string names;
            for (const IrScanOutInfo& info : ir_scan_outs)
                names += (names.empty() ? "" : ", ") + std::string(info.name);
            fault("ir_scan_out", "one of " + names + ", not " + *method);
        }
    }
    return read;
}

}  // namespace

void check_jtag(const BenchModel& model, const BackendSettings& settings, ModelFaults& faults) {
    read_settings(settings, &faults);
    // Detection reads the chain through a TAP of the longest path, and
    // drives the chain found through one of its own length: OpenOCDs the
    // library starts itself.
    if (model.jtag.detect && settings.has("tcl"))
        faults.add(settings.path_of("tcl"),
                   "a chain left to detection is read by an OpenOCD the library starts itself, "
                   "whose TAP it chooses: name the adapter (config or commands) instead");
    // The chain and its board follow the model's rules (check_bench checks
    // them for every back end); the length of the instruction path is
    // judged only on a sound chain.
    ModelFaults board;
    check_board(model.jtag, board);
    std::size_t ir_length = 0;
    for (const JtagDeviceModel& device : model.jtag.chain)
        ir_length += static_cast<std::size_t>(std::max(device.ir_length, 0));
    if (board.empty() && ir_length > longest_instruction_path)
        faults.add("jtag.chain", "the devices' instruction registers add up to " +
                                     std::to_string(ir_length) + " bits; through openocd at most " +
                                     std::to_string(longest_instruction_path) +
                                     " (its irscan takes a 64-bit value)");
}

void build_jtag(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    // A lock of its own: a call waiting on OpenOCD holds up no other family.
    assembly.bench.jtag.backend =
        std::make_unique<OpenocdChain>(model.jtag, read_settings(settings, nullptr));
}

}  // namespace benchrig::openocd
