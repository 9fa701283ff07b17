// The services benchrig-serve can run, one row each.
#include <array>

#include "asrl_service.hpp"
#include "gpib_services.hpp"
#include "service.hpp"

#ifdef BENCHRIG_SERVE_PPDEV
#include "ppdev_service.hpp"
#include "usbtmc_service.hpp"
#endif

namespace benchrig::serve {

std::unique_ptr<Service> start_remote_bitbang(Served& served, std::string_view argument,
                                              std::string& ready);

namespace {

const auto table = std::to_array<ServiceRow>({
    {"--remote-bitbang", "[HOST:]PORT|PATH",
     "the JTAG chain over OpenOCD's remote_bitbang protocol, on a loopback port or a unix "
     "socket PATH (any argument with a /)",
     start_remote_bitbang},
    {"--scpi-socket", "[HOST:]PORT",
     "each GPIB instrument takes SCPI on a TCP port of its own, PORT, PORT+1, ... in the "
     "bench file's order (PORT 0: ports the system picks), on 127.0.0.1 unless HOST is given",
     start_scpi_socket},
    {"--prologix-tcp", "[HOST:]PORT",
     "the GPIB bus behind a Prologix-style GPIB-ETHERNET controller (the real one is on 1234)",
     start_prologix_tcp},
    {"--prologix-pty", "[LINK]",
     "the GPIB bus behind a Prologix-style GPIB-USB controller on a pty, named on the ready "
     "line (and by the symbolic link LINK when given)",
     start_prologix_pty},
    {"--vxi11", "[HOST:]PORT",
     "the GPIB bus behind a VXI-11 LAN/GPIB gateway (gpib0,N; inst0 is the first instrument), "
     "registered with this host's port mapper, which must run",
     start_vxi11},
    {"--asrl", "DIR",
     "each GPIB instrument as a serial instrument on a pty of its own, named by the symbolic "
     "link DIR/<name> (ASRL<DIR>/<name>::INSTR)",
     start_asrl},
#ifdef BENCHRIG_SERVE_PPDEV
    {"--ppdev", "DIR",
     "the bench's parallel ports as files DIR/parport0, ... taking the ppdev ioctls "
     "(a FUSE file system mounted on the directory DIR)",
     start_ppdev},
    {"--usbtmc", "DIR",
     "each GPIB instrument as a USB instrument behind the usbtmc driver: DIR/dev/usbtmc0, ... "
     "with the driver's calls and ioctls, its sysfs under DIR/sys, and DIR/control to unplug "
     "one (a FUSE file system mounted on the directory DIR)",
     start_usbtmc},
#endif
});

}  // namespace

std::span<const ServiceRow> services() { return table; }

}  // namespace benchrig::serve
