// A service of benchrig-serve: one protocol through which outside clients
// reach a family of the served bench. A service is one source file,
// NAME_service.cpp, defining its row (the command-line option that starts
// it, its usage and its start), and its NAME in the list below; the
// option parsing and --help follow from the rows.
#ifndef BENCHRIG_SERVE_SERVICE_HPP
#define BENCHRIG_SERVE_SERVICE_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.hpp"
#include "model/bench_model.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

class GpibClient;

// Who an instrument's reply belongs to (served_gpib.hpp): on the
// simulation the client whose message produced the reply the instrument
// holds; on a real bus the client that wrote to it last, the only one that
// reads it, with whether its message was a query whose reply no one has
// read yet.
struct GpibReplyOwner {
    GpibClient* client = nullptr;  // null: its client has gone, leaving a reply owed
    bool unread_query = false;
};

// What every service serves: the bench file's model, and its families on
// the back ends the file names (or on the simulation), built in this
// process. A service reaches a family only through the family's lock
// (Bench::lock_gpib and the others), since several services and their
// clients may run at once.
struct Served {
    BenchModel model;
    Bench bench;
    // How many clients a port of a per_port service serves at once.
    std::size_t clients_per_port = default_clients_per_port;
    // By address; read and changed under the GPIB lock only.
    std::map<int, GpibReplyOwner> gpib_reply_owners{};
};

// What a service offers to be found by over mDNS/DNS-SD, as LAN instruments
// publish themselves: published when avahi is there and the service listens
// beyond the loopback (mdns_publishing.hpp).
struct Findable {
    std::string what{};      // "supply (GPIB 5)", the first part of the instance's name
    std::string type{};      // "_scpi-raw._tcp"
    std::string host{};      // the address it listens on: "198.18.0.1", "0.0.0.0"
    std::uint16_t port = 0;  // the port the service type names
    std::string resource{};  // how a VISA client reaches it, with HOST in place of the host
    std::string identity{};  // the *IDN? of the instrument it is, for the TXT record
};

// A running service. It serves from threads of its own until it is
// destroyed, which stops them and closes what it opened.
class Service {
  public:
    virtual ~Service() = default;
    virtual std::vector<Findable> findable() const { return {}; }
};

// How a service shares itself among its clients, as --help says it.
enum class Clients {
    one_at_a_time,   // one client; the next ones wait until it leaves
    per_port,        // Served::clients_per_port on a port; one refused is told why in a line
    per_port_quiet,  // the same, a refused one told nothing (its protocol is binary)
    own,             // its own way, which its summary says (a pty's one host, a file's opens)
};

struct ServiceRow {
    std::string_view option;    // "--remote-bitbang"
    std::string_view argument;  // what follows "=", for the usage text: "HOST:PORT"
    std::string_view summary;
    Clients clients;
    // Starts serving `served` as `argument` asks, and says where on `ready`
    // ("remote_bitbang: listening on 127.0.0.1:40123"), one line each;
    // throws std::runtime_error with the reason when it cannot.
    std::unique_ptr<Service> (*start)(Served& served, std::string_view argument,
                                      std::string& ready);
};

// The services, in the order --help lists them: each NAME is the row
// NAME_service, which NAME_service.cpp defines. Those on a FUSE file
// system are built only where libfuse3 is found.
#ifdef BENCHRIG_SERVE_FUSE
#define BENCHRIG_FUSE_SERVICES(X) X(ppdev) X(usbtmc)
#else
#define BENCHRIG_FUSE_SERVICES(X)
#endif
#define BENCHRIG_SERVICES(X) \
    X(remote_bitbang)        \
    X(scpi_socket) X(prologix_tcp) X(prologix_pty) X(vxi11) X(asrl) BENCHRIG_FUSE_SERVICES(X)

#define BENCHRIG_SERVICE_ROW(name) extern const ServiceRow name##_service;
BENCHRIG_SERVICES(BENCHRIG_SERVICE_ROW)
#undef BENCHRIG_SERVICE_ROW

std::span<const ServiceRow* const> services();

}  // namespace benchrig::serve

#endif
