// One linux-gpib board of a bench, which its instruments share: it loads
// the library at the first call of the first of them, opens their
// descriptors, and says each fault of the board (the library missing, a
// board that does not open, a bus that fails) once for all of them, until a
// transfer on the board works.
//
// A board that did not open is tried again at a call a second or more after
// the last try, the calls between failing at once as it did: linux-gpib
// keeps a slot of its table of descriptors for each ibdev that fails once
// the board file is to be opened (my_ibdev in its ibdev.c frees none), and
// the table's 4080 slots are the process's, so a script that calls in a loop
// would otherwise fill it before the board is set up.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_BOARD_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_BOARD_HPP

#include <atomic>
#include <optional>
#include <string>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/gpib_address.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_descriptor.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_interfaces.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_library.hpp"
#include "os/deadline.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig::gpib_resources {

class LinuxGpibBoard {
  public:
    // `where` names the board in fault lines: "5, 22 at GPIB0::INTFC".
    LinuxGpibBoard(LinuxGpibBoardResource resource, std::string where);

    const LinuxGpibBoardResource& resource() const { return resource_; }

    // Opens `descriptor` for the instrument at `address`, waiting `t_value`:
    // the library it is of, or the transfer that fails.
    struct Opened {
        const linux_gpib::Library* library = nullptr;
        std::optional<GpibTransfer> failed{};
    };
    Opened open(linux_gpib::Descriptor& descriptor, const GpibAddress& address, int t_value);

    // A fault of the board in `step`, said once until a transfer on it works.
    GpibTransfer fault(Step step, int code, std::string cause);
    // `step` worked on an instrument of the board.
    void working(Step step);

  private:
    const linux_gpib::Library* library();

    LinuxGpibBoardResource resource_;
    ForkSafeMutex lock_;  // what follows, for the board's instruments on several threads
    FaultNotice notice_;
    // The steps whose fault is said, a bit each, which working() reads
    // without the lock.
    std::atomic<unsigned> said_{0};
    std::optional<GpibTransfer> refused_{};  // the last failed open
    Deadline::clock::time_point next_try_{};
};

}  // namespace benchrig::gpib_resources

#endif
