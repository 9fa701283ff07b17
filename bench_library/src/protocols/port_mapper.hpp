// The ONC RPC port mapper (port 111), version 2: where a program listens,
// and, for the served instruments, telling it where they listen.
#ifndef BENCHRIG_PROTOCOLS_PORT_MAPPER_HPP
#define BENCHRIG_PROTOCOLS_PORT_MAPPER_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "os/byte_stream.hpp"
#include "os/deadline.hpp"

namespace benchrig::port_mapper {

struct Answer {
    std::uint32_t value = 0;  // the port (GETPORT; 0: not registered), or 1 for a done SET/UNSET
    std::string cause{};      // why the port mapper gave no answer
};

// The TCP port of `program` `version` at the port mapper of `addresses`.
Answer tcp_port(const std::vector<SocketAddress>& addresses, std::uint32_t program,
                std::uint32_t version, Deadline deadline);

// Registers (SET) or withdraws (UNSET) `program` `version` on TCP `port`
// with the port mapper of this host (127.0.0.1).
Answer set(std::uint32_t program, std::uint32_t version, std::uint16_t port, Deadline deadline);
Answer unset(std::uint32_t program, std::uint32_t version, Deadline deadline);

}  // namespace benchrig::port_mapper

#endif
