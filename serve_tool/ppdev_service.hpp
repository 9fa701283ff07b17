// The ppdev service of benchrig-serve: the served bench's simulated
// parallel ports as files that take the real ppdev ioctls, in a FUSE file
// system mounted on a directory of the caller's: DIR/parport0 for the
// bench's first port, DIR/parport1 for its second, and so on. A program
// opens one as it would /dev/parportN: PPCLAIM, PPRELEASE, PPEXCL, PPYIELD,
// PPRDATA, PPWDATA, PPRSTATUS, PPRCONTROL, PPWCONTROL, PPFCONTROL,
// PPDATADIR and PPGETMODES act on the simulated port as the kernel's
// parport_pc acts on a real one (control reads and writes move bits 0-3, the
// direction is PPDATADIR's); any other ioctl gets ENOTTY. One open file at
// a time holds a port's claim: a second claimer gets EBUSY where the kernel
// would make it wait, and the claim ends with PPRELEASE or when its file is
// closed. Built only where libfuse3 is found.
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
