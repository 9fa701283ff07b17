// benchrig-serve [--bench FILE] [--simulate] [--gpib-timeout=MS]
// [--max-clients=N] SERVICE...: serves the hardware of a bench file (the
// built-in bench without one), its GPIB bus on the back end the file names
// or simulated, the rest simulated, to outside clients, each
// SERVICE an option of the service table, until SIGINT or SIGTERM. Prints
// one line on stdout for each service once it listens, so that a script can
// wait for it and read where it is. Exit status 0 after a signal, 1 when the
// bench does not load or a service cannot start, 2 for a wrong command line.
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "assembly/build_bench.hpp"
#include "bench/settings.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "mdns_publishing.hpp"
#include "service.hpp"
#include "session_server.hpp"
#include "whole_number.hpp"

namespace {

using namespace benchrig;
using benchrig::serve::Clients;
using benchrig::serve::ServiceRow;

// The options of the services that share themselves among clients as
// `clients` says, "--scpi-socket, --prologix-tcp or --vxi11".
std::string options_of(std::initializer_list<Clients> clients) {
    std::vector<std::string_view> options;
    for (const ServiceRow* row : serve::services()) {
        if (std::find(clients.begin(), clients.end(), row->clients) != clients.end())
            options.push_back(row->option);
    }
    std::string text;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) text += i + 1 == options.size() ? " or " : ", ";
        text += options[i];
    }
    return text;
}

void usage(std::ostream& out) {
    out << "usage: benchrig-serve [--bench FILE] [--simulate] [--gpib-timeout=MS]\n"
           "       [--max-clients=N] [--no-mdns] SERVICE...\n"
           "Serves a bench file's hardware (the built-in bench without --bench) until\n"
           "interrupted: its GPIB instruments on the back end the file names, so that a\n"
           "bus of real ones (the resources back end) makes this host a LAN/GPIB gateway\n"
           "for them; its JTAG chain and parallel ports simulated, whatever the file names.\n"
           "--simulate serves the GPIB instruments simulated too. --gpib-timeout is how\n"
           "long a real instrument is given for a write, and for a reply no client's own\n"
           "timeout bounds (default "
        << BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS
        << " ms).\n"
           "Services:\n";
    for (const ServiceRow* row : serve::services()) {
        out << "  " << row->option << "=" << row->argument << "\n      " << row->summary << "\n";
    }
    out << "  --no-mdns\n      publish nothing over mDNS/DNS-SD (see below)\n";
    out << "[HOST:]PORT is on 127.0.0.1 unless HOST is given; PORT 0 lets the system pick\n"
           "a free port, which the ready line names.\n"
           "A port of "
        << options_of({Clients::per_port, Clients::per_port_quiet})
        << " serves N clients at once\n"
           "(--max-clients, default "
        << serve::default_clients_per_port << ", at most " << serve::most_clients_per_port
        << "), each on a thread of its own.\n"
           "When all are taken, a new client takes the place of the one silent longest\n"
           "(that connection is closed) if that one has waited "
        << serve::room_after_silence.count()
        << " s or more for its next\n"
           "message; otherwise the new client is told so in a line (none on "
        << options_of({Clients::per_port_quiet})
        << ") and\n"
           "closed. No connection is timed out otherwise. "
        << options_of({Clients::one_at_a_time})
        << " serves one\n"
           "client at a time; the next ones wait until it leaves.\n"
           "Each client's replies are its own. On a real instrument the reply of a query\n"
           "(a message with a header ending in '?') is read for its client before another\n"
           "client's message reaches the instrument, and only the client that wrote to an\n"
           "instrument last reads it; the bus is held while a real instrument is waited for.\n"
           "--vxi11 locks devices as device_lock and create_link ask; a locked device's\n"
           "calls from other VXI-11 links wait for the lock (the waitlock flag) or fail with\n"
           "error 11; the lock is freed by device_unlock, destroy_link or the link's\n"
           "connection closing. The other services' clients are not held off by it.\n"
           "A service listening beyond the loopback is published over mDNS/DNS-SD when\n"
           "avahi-daemon and avahi's client library are there, as LAN instruments are:\n"
           "each SCPI socket as _scpi-raw._tcp, the VXI-11 gateway as _vxi-11._tcp, each\n"
           "named after what it is and its resource; the ready line \"mdns: published\"\n"
           "names them.\n";
}

const ServiceRow* find_service(std::string_view option) {
    for (const ServiceRow* row : serve::services()) {
        if (row->option == option) return row;
    }
    return nullptr;
}

struct Request {
    const ServiceRow* row;
    std::string argument;
};

// What the command line asks for.
struct CommandLine {
    std::string bench_file{};
    bool simulate = false;
    std::optional<int> gpib_timeout_ms{};
    std::size_t max_clients = serve::default_clients_per_port;
    std::vector<Request> requests{};
    bool help = false;
    bool mdns = true;
};

// The value of `--name=N` in `word`, within `low` to `high`; nothing, after
// saying why, when it is none.
std::optional<int> option_number(std::string_view word, std::string_view what, int low, int high) {
    const auto equals = word.find('=');
    const std::optional<int> value = equals == std::string_view::npos
                                         ? std::nullopt
                                         : serve::whole_number(word.substr(equals + 1), low, high);
    if (!value) {
        std::cerr << "benchrig-serve: " << word.substr(0, equals) << " takes " << what << ", "
                  << low << " to " << high << ", not " << word << "\n";
    }
    return value;
}

// The command line read: its services by the rows' options, each with the
// text after its "="; nothing, after saying why, when it is wrong.
std::optional<CommandLine> read_command_line(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            line.help = true;
            return line;
        }
        if (word == "--no-mdns") {
            line.mdns = false;
            continue;
        }
        if (word == "--bench" && i + 1 < argc) {
            line.bench_file = argv[++i];
            continue;
        }
        if (word == "--simulate") {
            line.simulate = true;
            continue;
        }
        const auto equals = word.find('=');
        if (word.substr(0, equals) == "--gpib-timeout") {
            line.gpib_timeout_ms = option_number(word, "milliseconds", 0, 3600000);
            if (!line.gpib_timeout_ms) return std::nullopt;
            continue;
        }
        if (word.substr(0, equals) == "--max-clients") {
            const auto places = option_number(word, "a number of clients", 1,
                                              static_cast<int>(serve::most_clients_per_port));
            if (!places) return std::nullopt;
            line.max_clients = static_cast<std::size_t>(*places);
            continue;
        }
        const ServiceRow* row = find_service(word.substr(0, equals));
        if (row == nullptr || equals == std::string_view::npos) {
            std::cerr << "benchrig-serve: unknown argument " << word << "\n";
            usage(std::cerr);
            return std::nullopt;
        }
        line.requests.push_back({row, std::string(word.substr(equals + 1))});
    }
    if (line.requests.empty()) {
        usage(std::cerr);
        return std::nullopt;
    }
    return line;
}

// The model of the bench `bench_file` describes (the built-in bench without
// one): its GPIB family on the back end the file names (unless `simulate`),
// every other family on the simulation, since their services stand in for
// the hardware a real back end of the library reaches (a served chain is
// what OpenOCD drives); nothing, after the file's diagnostics, when it does
// not load.
std::optional<BenchModel> served_model(const std::string& bench_file, bool simulate) {
    BenchModel model;
    if (bench_file.empty()) {
        model = default_bench();
    } else {
        ParsedBench parsed = load_bench_file(bench_file);
        if (!parsed.model) {
            for (const BenchDiagnostic& diagnostic : parsed.diagnostics)
                std::cerr << diagnostic.text() << "\n";
            return std::nullopt;
        }
        model = std::move(*parsed.model);
    }
    model.run_on_simulation(simulate ? std::nullopt : std::optional(Family::gpib));
    return model;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<CommandLine> line = read_command_line(argc, argv);
    if (!line) return 2;
    if (line->help) {
        usage(std::cout);
        return 0;
    }

    // The signals are waited for below; every thread the services start
    // inherits the mask, so none of them is interrupted by one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A client that goes away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    serve::Served served;
    std::optional<BenchModel> model = served_model(line->bench_file, line->simulate);
    if (!model) return 1;
    // What the served real instruments are given, as the library's calls are.
    if (line->gpib_timeout_ms) library_settings().gpib_timeout_ms = *line->gpib_timeout_ms;
    served.clients_per_port = line->max_clients;
    served.model = std::move(*model);
    std::vector<std::unique_ptr<serve::Service>> running;
    try {
        served.bench = build_bench(served.model);
        for (const Request& request : line->requests) {
            std::string ready;
            running.push_back(request.row->start(served, request.argument, ready));
            std::cout << ready << "\n" << std::flush;
        }
    } catch (const std::exception& e) {
        std::cerr << "benchrig-serve: " << e.what() << "\n";
        return 1;
    }
    serve::Publishing published;
    if (line->mdns) {
        std::vector<serve::Findable> findable;
        for (const auto& service : running) {
            for (serve::Findable& f : service->findable()) findable.push_back(std::move(f));
        }
        published = serve::publish(findable);
        // Not being found is no reason not to serve: a line on stderr.
        if (!published.failure.empty())
            std::cerr << "benchrig-serve: " << published.failure << "\n";
        if (!published.ready.empty()) std::cout << published.ready << "\n" << std::flush;
    }
    int signal = 0;
    sigwait(&stop, &signal);
    published = {};
    running.clear();
    return 0;
}
