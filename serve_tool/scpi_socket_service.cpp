// --scpi-socket=[HOST:]PORT: every simulated instrument takes SCPI on a raw
// TCP socket of its own, as LAN instruments do on port 5025: messages end
// in the instrument's input terminator, and each reply is sent, ending in
// its output terminator, as soon as it is ready. PORT 0 lets the system pick
// each instrument's port; another PORT puts the instruments on PORT, PORT+1,
// ... in the bench file's order. HOST is 127.0.0.1 unless given.
#include <stdexcept>
#include <vector>

#include "served_gpib.hpp"
#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

namespace {

class ScpiSockets final : public Service {
  public:
    explicit ScpiSockets(const Served& served) : served_(served) {}
    std::vector<std::unique_ptr<TcpServer>> servers;

    std::vector<Findable> findable() const override {
        std::vector<Findable> offered;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const Placement& instrument = served_.model.instruments[i];
            const std::string where = servers[i]->where();
            offered.push_back(
                {instrument.name + " (GPIB " + std::to_string(instrument.address) + ")",
                 "_scpi-raw._tcp", where.substr(0, where.rfind(':')), servers[i]->port(),
                 "TCPIP::HOST::" + std::to_string(servers[i]->port()) + "::SOCKET",
                 instrument.model.identity});
        }
        return offered;
    }

  private:
    const Served& served_;
};

std::unique_ptr<Service> start_scpi_socket(Served& served, std::string_view argument,
                                           std::string& ready) {
    const ListenAddress first = parse_listen_address(argument);
    if (served.model.instruments.empty())
        throw std::runtime_error("--scpi-socket: the bench has no GPIB instruments to serve");
    auto service = std::make_unique<ScpiSockets>(served);
    for (std::size_t i = 0; i < served.model.instruments.size(); ++i) {
        const Placement& instrument = served.model.instruments[i];
        ListenAddress address = first;
        if (first.port != 0) {
            if (first.port + i > 65535) throw std::runtime_error("--scpi-socket: out of ports");
            address.port = static_cast<std::uint16_t>(first.port + i);
        }
        auto& server = service->servers.emplace_back(std::make_unique<TcpServer>(
            address, "scpi_socket " + instrument.name, TcpServer::Protocol::text,
            served.clients_per_port, [&served, &instrument](const Channel& channel) {
                serve_terminated_messages(served, instrument, channel);
            }));
        const std::string where = server->where();
        const std::string host = where.substr(0, where.rfind(':'));
        if (!ready.empty()) ready += "\n";
        ready += "scpi_socket: " + instrument.name + " (GPIB " +
                 std::to_string(instrument.address) + ") listening on " + where +
                 ": TCPIP::" + host + "::" + std::to_string(server->port()) + "::SOCKET";
    }
    return service;
}

}  // namespace

constinit const ServiceRow scpi_socket_service{
    .option = "--scpi-socket",
    .argument = "[HOST:]PORT",
    .summary =
        "each GPIB instrument takes SCPI on a TCP port of its own, PORT, PORT+1, ... in the "
        "bench file's order (PORT 0: ports the system picks), on 127.0.0.1 unless HOST is given",
    .clients = Clients::per_port,
    .start = start_scpi_socket,
};

}  // namespace benchrig::serve
