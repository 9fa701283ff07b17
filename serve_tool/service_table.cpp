// The services benchrig-serve can run, one row each.
#include <array>

#include "service.hpp"

#ifdef BENCHRIG_SERVE_PPDEV
#include "ppdev_service.hpp"
#endif

namespace benchrig::serve {

std::unique_ptr<Service> start_remote_bitbang(Served& served, std::string_view argument,
                                              std::string& ready);

namespace {

const std::array table{
    ServiceRow{"--remote-bitbang", "HOST:PORT|PATH",
               "the JTAG chain over OpenOCD's remote_bitbang protocol, on a loopback port (0: "
               "any free one) or a unix socket",
               start_remote_bitbang},
#ifdef BENCHRIG_SERVE_PPDEV
    ServiceRow{"--ppdev", "DIR",
               "the bench's parallel ports as files DIR/parport0, ... taking the ppdev ioctls "
               "(a FUSE file system mounted on the directory DIR)",
               start_ppdev},
#endif
};

}  // namespace

std::span<const ServiceRow> services() { return table; }

}  // namespace benchrig::serve
