// The services benchrig-serve can run, one row each.
#include <array>

#include "service.hpp"

#ifdef BENCHRIG_SERVE_PPDEV
#include "ppdev_service.hpp"
#endif

namespace benchrig::serve {

namespace {

const std::array table{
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
