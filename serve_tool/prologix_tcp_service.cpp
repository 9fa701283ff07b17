// --prologix-tcp=[HOST:]PORT: the served bus behind a Prologix-style
// GPIB-ETHERNET controller (the real one listens on port 1234); each client
// gets a controller session of its own, on one shared bus.
#include "prologix_gateway.hpp"
#include "service.hpp"

namespace benchrig::serve {

namespace {

class PrologixTcp final : public Service {
  public:
    PrologixTcp(Served& served, const ListenAddress& address)
        : server(address, "prologix_tcp", TcpServer::Protocol::text, served.clients_per_port,
                 [&served](const Channel& channel) { serve_prologix(served, channel); }) {}
    TcpServer server;
};

std::unique_ptr<Service> start_prologix_tcp(Served& served, std::string_view argument,
                                            std::string& ready) {
    auto service = std::make_unique<PrologixTcp>(served, parse_listen_address(argument));
    const std::string where = service->server.where();
    ready = "prologix_tcp: listening on " + where +
            ": PRLGX-TCPIP::" + where.substr(0, where.rfind(':')) +
            "::" + std::to_string(service->server.port()) + "::INTFC";
    return service;
}

}  // namespace

constinit const ServiceRow prologix_tcp_service{
    .option = "--prologix-tcp",
    .argument = "[HOST:]PORT",
    .summary =
        "the GPIB bus behind a Prologix-style GPIB-ETHERNET controller (the real one is on 1234)",
    .clients = Clients::per_port,
    .start = start_prologix_tcp,
};

}  // namespace benchrig::serve
