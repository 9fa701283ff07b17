// One instrument on a linux-gpib board: a descriptor of its own (ibdev,
// opened at its first call), messages written with ibwrt (EOI with the last
// byte unless the board's `eot` is off), replies read with ibrd until EOI
// or the board's `eos` byte, and cut at the instrument's output terminator
// however they are split, at most a read's bytes handed on, the rest kept
// for the next read.
//
// Deadlines: each call sets the descriptor's timeout (ibtmo, only when it
// changes) to the smallest T-value not shorter than the time left of the
// call, so no call outlasts the library's timeout by more than that
// rounding (T-values step 1, 3, 10, 30 ...: a 2000 ms timeout waits up to
// T3s), the board's lock taken for another instrument's transfer aside. A
// wait beyond T1000s is made of several.
//
// A read that timed out, or stopped before the end of its reply, leaves the
// instrument owing the rest. A later read still takes it; the next write
// first clears the instrument (ibclr, Selected Device Clear, which empties
// its output queue and raises no error), so that the late reply never
// reaches the reply of another message.
//
// A serial poll is ibrsp, which waits the descriptor's serial poll timeout
// (set with ibconfig's IbcSPollTime, apart from ibtmo's) as a read waits
// its own, and gives the status byte; a device clear is ibclr, which also
// drops whatever of a reply the link still held. Their errors are mapped
// as a write's and a read's are (linux_gpib_errors.hpp).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_INSTRUMENT_HPP

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/gpib_address.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_board.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_descriptor.hpp"
#include "os/deadline.hpp"

namespace benchrig::gpib_resources {

class LinuxGpibInstrument final : public InstrumentLink {
  public:
    LinuxGpibInstrument(std::shared_ptr<LinuxGpibBoard> board, GpibAddress address,
                        LinkSetup setup);

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    GpibTransfer serial_poll(int timeout_ms) override;
    GpibTransfer device_clear(int timeout_ms) override;
    // The descriptor is the parent's: forgotten, not released, and the
    // child's bus opens one of its own (linux_gpib_descriptor.hpp).
    void close_after_fork() noexcept override { descriptor_.forget(); }

  private:
    std::unique_lock<ForkSafeMutex> using_descriptor();
    // Opens the descriptor unless it is open, waiting `left_us` microseconds.
    std::optional<GpibTransfer> ready(long long left_us);
    // Sets the descriptor's T-value for a wait of `left_us` microseconds.
    std::optional<GpibTransfer> timed(Step step, long long left_us);
    // The same for the serial poll timeout, which ibrsp waits.
    std::optional<GpibTransfer> poll_timed(long long left_us);
    // Clears the instrument (ibclr), waiting `left_us` microseconds, for a
    // call of `timeout_ms`: nothing of a reply is owed after it.
    std::optional<GpibTransfer> clear(Step step, long long left_us, int timeout_ms);
    // The call `call` of a transfer of `timeout_ms` failed with `error`
    // (iberr) and `count` (ibcnt): said once, by the board for a fault of
    // the board (linux_gpib_errors.hpp).
    GpibTransfer failed(Step step, std::string_view call, int error, long count,
                        int timeout_ms = 0);

    std::shared_ptr<LinuxGpibBoard> board_;
    GpibAddress address_;
    LinkSetup setup_;
    linux_gpib::Descriptor descriptor_;
    const linux_gpib::Library* gpib_ = nullptr;
    int t_value_ = 0;            // as last set on the descriptor
    int poll_t_value_ = 0;       // its serial poll timeout, as last set; 0 before any
    std::string received_{};     // bytes of replies not handed on yet
    std::string buffer_{};       // what ibrd reads into
    bool received_end_ = false;  // they end where a reply ended (EOI or the EOS byte)
    bool owed_ = false;  // the instrument may still hold the rest of a reply, or of a message
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
