// benchrig-serve [--bench FILE] SERVICE...: serves the simulated hardware of
// a bench file (the built-in bench without one) to outside clients, each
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

#include "assembly/build_bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "mdns_publishing.hpp"
#include "service.hpp"
#include "session_server.hpp"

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
    out << "usage: benchrig-serve [--bench FILE] [--no-mdns] SERVICE...\n"
           "Serves a bench file's simulated hardware (the built-in bench without\n"
           "--bench) until interrupted. Services:\n";
    for (const ServiceRow* row : serve::services()) {
        out << "  " << row->option << "=" << row->argument << "\n      " << row->summary << "\n";
    }
    out << "  --no-mdns\n      publish nothing over mDNS/DNS-SD (see below)\n";
    out << "[HOST:]PORT is on 127.0.0.1 unless HOST is given; PORT 0 lets the system pick\n"
           "a free port, which the ready line names.\n"
           "A port of "
        << options_of({Clients::per_port, Clients::per_port_quiet}) << " serves "
        << serve::max_clients_per_port
        << " clients at once.\n"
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
    std::vector<Request> requests{};
    bool help = false;
    bool mdns = true;
};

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
        const auto equals = word.find('=');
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
// one), on the simulation whatever back ends the file names; nothing, after
// the file's diagnostics, when it does not load.
std::optional<BenchModel> served_model(const std::string& bench_file) {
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
    model.run_on_simulation();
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
    std::optional<BenchModel> model = served_model(line->bench_file);
    if (!model) return 1;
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
