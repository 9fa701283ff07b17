#include "protocols/port_mapper.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "protocols/onc_rpc.hpp"

namespace benchrig::port_mapper {

namespace {

Answer ask(const std::vector<SocketAddress>& addresses, std::uint32_t procedure,
           std::uint32_t program, std::uint32_t version, std::uint32_t port, Deadline deadline) {
    Opened opened = connect_tcp(addresses, rpc::port_mapper_port, deadline);
    if (!opened.cause.empty()) return {0, "no port mapper: " + opened.cause};
    rpc::Client client;
    client.adopt(std::move(opened.stream));
    rpc::XdrWriter mapping;
    mapping.u32(program);
    mapping.u32(version);
    mapping.u32(rpc::protocol_tcp);
    mapping.u32(port);
    const rpc::Client::Outcome outcome = client.call(
        rpc::port_mapper_program, rpc::port_mapper_version, procedure, mapping.bytes(), deadline);
    using Kind = rpc::Client::Outcome::Kind;
    if (outcome.kind == Kind::timed_out) return {0, "the port mapper did not answer in time"};
    if (outcome.kind != Kind::done) return {0, "the port mapper failed: " + outcome.cause};
    rpc::XdrReader in(outcome.results);
    const std::uint32_t value = in.u32();
    if (!in.ok()) return {0, "the port mapper's answer makes no sense"};
    return {value, {}};
}

std::vector<SocketAddress> loopback() {
    SocketAddress address;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&address.storage, &in, sizeof in);
    address.length = sizeof in;
    return {address};
}

}  // namespace

Answer tcp_port(const std::vector<SocketAddress>& addresses, std::uint32_t program,
                std::uint32_t version, Deadline deadline) {
    return ask(addresses, rpc::pmap_getport, program, version, 0, deadline);
}

Answer set(std::uint32_t program, std::uint32_t version, std::uint16_t port, Deadline deadline) {
    return ask(loopback(), rpc::pmap_set, program, version, port, deadline);
}

Answer unset(std::uint32_t program, std::uint32_t version, Deadline deadline) {
    return ask(loopback(), rpc::pmap_unset, program, version, 0, deadline);
}

}  // namespace benchrig::port_mapper
