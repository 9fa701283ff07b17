// The parallel-port family on the PC's real ports through Linux ppdev:
// each port a device (/dev/parportN) opened and claimed (PPCLAIM) at its
// first access and held until the process ends, its three registers moved
// with the ppdev ioctls. Register semantics are those of the library's
// contract, the same as the simulation's:
//   data     PPRDATA / PPWDATA; while the data pins are inputs (control
//            bit 5, set with PPDATADIR) PPRDATA reads the pins
//   status   PPRSTATUS, bits 0-2 read 0; writes are refused
//   control  PPRCONTROL / PPWCONTROL move bits 0-3, the four lines; the
//            kernel keeps no bit 4 or 5 for a program, so the back end keeps
//            them: bit 5 goes to PPDATADIR, bit 4 is only read back; bits 6-7
//            read 0
// Hardware inverts Busy, nStrobe, nAutoFeed and nSelectIn in the register
// bits, and ppdev hands the register bits over as they are, so the
// inversions are the ones the contract documents.
//
// A port that cannot be reached (no device, no permission, claimed by
// another program, a device that went away) is said once on stderr, and its
// calls fail with BENCHRIG_E_UNREACHABLE from then on. The devices come
// from a PpdevDevices (ppdev_device.hpp) that a JTAG cable on one of the
// ports may share.
#ifndef BENCHRIG_BACKENDS_PPDEV_PPDEV_PORTS_HPP
#define BENCHRIG_BACKENDS_PPDEV_PPDEV_PORTS_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/ppdev/kernel_port_list.hpp"
#include "backends/ppdev/ppdev_device.hpp"
#include "bench/parallel_port.hpp"
#include "model/db25_pins.hpp"

namespace benchrig::ppdev {

// A port a bench file lists, and the device it names for it (empty: the
// device of the kernel's port at that base address).
struct ListedPort {
    unsigned int base = 0;
    std::string device{};
};

struct PortPlaces : PortDirectories {
    // Empty: every port the kernel lists, found at the first call.
    std::vector<ListedPort> listed{};
};

class PpdevPorts final : public ParallelPort {
  public:
    // Opens nothing; the first access of a port does. The devices are
    // released and closed when the last of their users goes.
    explicit PpdevPorts(PortPlaces places,
                        std::shared_ptr<PpdevDevices> devices = std::make_shared<PpdevDevices>());
    PpdevPorts(const PpdevPorts&) = delete;
    PpdevPorts& operator=(const PpdevPorts&) = delete;

    PortAccess read(unsigned int address) override;
    PortAccess write(unsigned int address, std::uint8_t value) override;

    // The claimed ports are the parent's: the child closes its copies of
    // their devices with close() alone (no PPRELEASE, which would let go of
    // the parent's claim) and gets ports of its own, claimed at first use.
    bool keep_after_fork(bool) noexcept override {
        for (Port& port : ports_) {
            if (port.device) port.device->close_after_fork();
        }
        return false;
    }

  private:
    struct Port {
        PortLocation location{};
        std::shared_ptr<PpdevDevice> device{};  // once its path is known
        std::optional<PortAccess> failure{};    // set once the port is unreachable
    };

    // The ports, read from the kernel's list at the first call when the
    // bench file lists none.
    std::vector<Port>& ports();
    Port* port_of(unsigned int address, PortRegister& reg);
    // The port open and claimed, or the access that says why not.
    std::optional<PortAccess> reach(Port& port);
    // Marks the port unreachable with `cause`, printed once.
    PortAccess fail(Port& port, const std::string& cause);
    // One ioctl; a failure means the device went away.
    std::optional<PortAccess> control(Port& port, unsigned long request, void* argument,
                                      const char* name);

    PortPlaces places_;
    std::shared_ptr<PpdevDevices> devices_;
    std::vector<Port> ports_;
    bool listed_ = false;
};

}  // namespace benchrig::ppdev

#endif
