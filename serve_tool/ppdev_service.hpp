// The ppdev service of benchrig-serve: the served bench's simulated
// parallel ports as files that take the real ppdev ioctls, in a FUSE file
// system mounted on a directory of the caller's: DIR/parport0 for the
// bench's first port, DIR/parport1 for its second, and so on. A program
// opens one as it would /dev/parportN, and each ioctl ppdev has does what
// the kernel's ppdev does with parport_pc behind it: PPCLAIM, PPRELEASE,
// PPEXCL, PPYIELD; PPRDATA, PPWDATA, PPRSTATUS, PPRCONTROL, PPWCONTROL,
// PPFCONTROL and PPDATADIR on the simulated port (control reads and
// writes move bits 0-3, the direction is PPDATADIR's, or a control write's
// bit 5); PPSETMODE, PPGETMODE, PPSETPHASE, PPGETPHASE, PPSETFLAGS,
// PPGETFLAGS and PPGETMODES without a claim; PPNEGOT, PPWCTLONIRQ, PPCLRIRQ,
// PPSETTIME and PPGETTIME (32- and 64-bit) with one. Each open file keeps
// its own mode, phase, flags and timeout, as ppdev does; any other ioctl,
// and one that needs the claim without it, gets EINVAL. Where a simulated
// port cannot do what a real one does, it says so as the kernel would:
// PPNEGOT to any mode but compatibility finds no IEEE 1284 peripheral
// (EIO), and PPCLRIRQ counts no interrupts (the ports raise none). One open
// file at a time holds a port's claim: a second claimer gets EBUSY where
// the kernel would make it wait, and the claim ends with PPRELEASE or when
// its file is closed. Built only where libfuse3 is found.
#ifndef BENCHRIG_SERVE_PPDEV_SERVICE_HPP
#define BENCHRIG_SERVE_PPDEV_SERVICE_HPP

#include <memory>
#include <string>
#include <string_view>

#include "service.hpp"

namespace benchrig::serve {

// Mounts the file system on `directory`, an existing directory, and serves
// it from a thread of its own until the service is destroyed, which
// unmounts it; clients that still hold a file open then get ENOTCONN.
// `ready` says which file is which port. Throws std::runtime_error when the
// bench has no port or the mount fails.
std::unique_ptr<Service> start_ppdev(Served& served, std::string_view directory,
                                     std::string& ready);

}  // namespace benchrig::serve

#endif
