// --usbtmc=DIR: each GPIB instrument of the served bench as a USB
// instrument behind the kernel's usbtmc driver, in a FUSE file system
// mounted on DIR:
//   DIR/dev/usbtmcN       the device file, taking what /dev/usbtmcN takes
//                         (usbtmc_device.hpp);
//   DIR/sys/...           the driver's sysfs as a client walks it:
//                         sys/class/usbmisc/usbtmcN links to the class
//                         device, whose `device` links to the USB interface,
//                         whose parent is the USB device with idVendor,
//                         idProduct, serial, manufacturer and product;
//   DIR/control           written "unplug usbtmcN" or "plug usbtmcN": the
//                         device goes (its files and sysfs entries go, open
//                         files get ENODEV) or comes back; "halt usbtmcN in"
//                         or "halt usbtmcN out": that endpoint of the device
//                         stalls every transfer (EPIPE) until its halt is
//                         cleared.
// Built only where libfuse3 is found.
#ifndef BENCHRIG_SERVE_USBTMC_SERVICE_HPP
#define BENCHRIG_SERVE_USBTMC_SERVICE_HPP

#include <memory>
#include <string>
#include <string_view>

#include "service.hpp"

namespace benchrig::serve {

// Mounts the file system on `directory`, an existing directory, until the
// service is destroyed; `ready` gets one line per instrument, ending in its
// VISA resource USB0::<vendor>::<product>::<serial>::INSTR. Throws
// std::runtime_error when the bench has no instrument or the mount fails.
std::unique_ptr<Service> start_usbtmc(Served& served, std::string_view directory,
                                      std::string& ready);

}  // namespace benchrig::serve

#endif
