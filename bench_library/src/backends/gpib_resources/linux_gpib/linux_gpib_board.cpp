#include "backends/gpib_resources/linux_gpib/linux_gpib_board.hpp"

#include <chrono>
#include <mutex>
#include <utility>

#include "backends/gpib_resources/linux_gpib/linux_gpib_api.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_errors.hpp"

namespace benchrig::gpib_resources {

namespace {

// How long a board that did not open is left before it is tried again.
constexpr auto retry_gap = std::chrono::seconds(1);

// A missing library is said once in the process, whatever its boards and
// benches: it is the process's (linux_gpib_library.hpp).
std::atomic<bool> missing_said{false};

constexpr std::string_view how_to_get_it =
    "linux-gpib is not packaged in Debian: build and install it from its sources "
    "(linux-gpib-user and linux-gpib-kernel), load the kernel module of the board, run "
    "gpib_config and join the gpib group, as docs/real-instruments.md (GPIB cards) says";

unsigned bit(Step step) { return 1u << static_cast<unsigned>(step); }

}  // namespace

LinuxGpibBoard::LinuxGpibBoard(LinuxGpibBoardResource resource, std::string where)
    : resource_(resource), notice_(std::move(where)) {}

LinuxGpibBoard::Opened LinuxGpibBoard::open(linux_gpib::Descriptor& descriptor,
                                            const GpibAddress& address, int t_value) {
    std::lock_guard lock(lock_);
    Opened opened;
    const auto now = Deadline::clock::now();
    if (refused_ && now < next_try_) {
        opened.failed = refused_;
        return opened;
    }
    const linux_gpib::Loaded& loaded = linux_gpib::load_library();
    if (loaded.library == nullptr) {
        const std::string cause = "cannot load " + std::string(linux_gpib::library_name) + " (" +
                                  loaded.why + "); " + std::string(how_to_get_it);
        if (!missing_said.exchange(true)) {
            refused_ =
                notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE, cause, Lasting::for_the_run);
        } else {
            GpibTransfer transfer;
            transfer.result = BENCHRIG_E_UNREACHABLE;
            transfer.failure = cause;
            refused_ = std::move(transfer);
        }
        // Never tried again: the process loads it once.
        next_try_ = Deadline::clock::time_point::max();
        opened.failed = refused_;
        return opened;
    }
    const linux_gpib::Library& gpib = *loaded.library;
    linux_gpib::DeviceSettings settings;
    settings.board_index = resource_.board_index;
    settings.pad = address.primary;
    settings.sad = address.secondary ? linux_gpib::secondary_offset + *address.secondary : 0;
    settings.t_value = t_value;
    settings.eot = resource_.eot;
    settings.eos_mode = resource_.eos ? *resource_.eos | linux_gpib::eos_ends_reads : 0;
    if (descriptor.open(gpib, settings)) {
        refused_.reset();
        opened.library = &gpib;
        return opened;
    }
    const int error = gpib.ThreadIberr();
    const long count = gpib.ThreadIbcntl();
    const linux_gpib::ErrorMeaning meaning = linux_gpib::meaning_of(error);
    refused_ =
        notice_.fault(Step::connect, meaning.result,
                      linux_gpib::failure_text("ibdev", error, count, resource_.board_index));
    said_ |= bit(Step::connect);
    next_try_ = now + retry_gap;
    opened.failed = refused_;
    return opened;
}

GpibTransfer LinuxGpibBoard::fault(Step step, int code, std::string cause) {
    std::lock_guard lock(lock_);
    said_ |= bit(step);
    return notice_.fault(step, code, std::move(cause));
}

void LinuxGpibBoard::working(Step step) {
    // A transfer that worked had reached the board too (FaultNotice::working).
    const unsigned cleared = bit(step) | bit(Step::connect);
    // The usual case, nothing said, takes no lock.
    if ((said_.load(std::memory_order_relaxed) & cleared) == 0) return;
    std::lock_guard lock(lock_);
    notice_.working(step);
    said_ &= ~cleared;
}

}  // namespace benchrig::gpib_resources
