// The services benchrig-serve can run, one row each.
#include <array>

#include "service.hpp"

namespace benchrig::serve {

std::unique_ptr<Service> start_remote_bitbang(Served& served, std::string_view argument,
                                              std::string& ready);

namespace {

const std::array<ServiceRow, 1> table{{
    {"--remote-bitbang", "HOST:PORT|PATH",
     "the JTAG chain over OpenOCD's remote_bitbang protocol, on a loopback port (0: any free "
     "one) or a unix socket",
     start_remote_bitbang},
}};

}  // namespace

std::span<const ServiceRow> services() { return table; }

}  // namespace benchrig::serve
