// A Prologix GPIB controller, over TCP (GPIB-ETHERNET) or a serial device
// (GPIB-USB), shared by every instrument on its bus. Opened at its first
// use, with the settings of prologix::open_commands and its version line
// learnt (++ver); "++addr" is sent only when another instrument is
// addressed, and the read timeout follows the library's, within the
// controller's 3000 ms.
//
// A read that gives up while the controller may still be reading leaves
// the link owing that reply. A later read of the same instrument goes on
// waiting for it; any other call first has the controller end that read
// and clear the instrument (++clr), then asks for the version line, and
// drops everything that comes before it: the late reply never reaches
// another call.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_CONTROLLER_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_PROLOGIX_CONTROLLER_HPP

#include <memory>
#include <optional>
#include <string>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/prologix/prologix_resources.hpp"
#include "os/byte_stream.hpp"
#include "os/host_lookup.hpp"

namespace benchrig::gpib_resources {

class PrologixController {
  public:
    // `where` names the controller in fault lines.
    PrologixController(InterfaceResource interface, int connect_timeout_ms, std::string where);

    GpibTransfer write(const GpibAddress& address, std::string_view message, int timeout_ms);
    GpibTransfer read(const GpibAddress& address, std::size_t max_bytes, int timeout_ms,
                      std::string_view terminator);
    // ++spoll of `address`: the status byte the controller answers on a
    // line. One that does not come in time leaves the controller somewhere
    // unknown in what it sends: it is opened again at the next call.
    GpibTransfer serial_poll(const GpibAddress& address, int timeout_ms);
    // ++clr to `address`: a selected device clear.
    GpibTransfer device_clear(const GpibAddress& address, int timeout_ms);

    // In a child forked from the process that connected: closes the
    // child's copy of the controller's connection, sending nothing.
    void close_after_fork() noexcept { stream_.close(); }

  private:
    std::optional<GpibTransfer> open();
    // Before a call about `to`: opens, notices a peer that closed since the
    // last call (opening again), and drops what arrived unasked, or, when a
    // reply is owed and this is not a read of its instrument, settles it.
    std::optional<GpibTransfer> ready(const GpibAddress& to, bool reading, Step step,
                                      Deadline deadline);
    // Ends the owed read: ++clr to its instrument, ++ver, and everything up
    // to the version line dropped.
    std::optional<GpibTransfer> settle(Step step, Deadline deadline);
    std::optional<GpibTransfer> send(Step step, std::string_view bytes, Deadline deadline);
    std::optional<GpibTransfer> address(Step step, const GpibAddress& address, Deadline deadline);
    // Asks the addressed instrument for its reply; notes when the controller
    // will have given up on it.
    std::optional<GpibTransfer> ask_to_talk(int wait_ms, Deadline deadline);
    GpibTransfer lost(Step step, const StreamResult& result);

    InterfaceResource interface_;
    int connect_timeout_ms_;
    std::optional<HostLookup> lookup_;
    ByteStream stream_{};
    std::string version_line_{};  // the controller's answer to ++ver, its line end included
    std::optional<GpibAddress> addressed_{};
    int read_timeout_ms_ = -1;  // as last set on the controller; -1: not set since opening
    std::string received_{};
    // The instrument whose reply was only partly handed on: its next read
    // takes the rest without asking again.
    std::optional<GpibAddress> mid_reply_{};
    // The instrument whose read gave up, or was partly handed on, while
    // the rest of its reply may still come.
    std::optional<GpibAddress> owed_{};
    // When the controller gives up on the last "++read eoi" it was sent.
    Deadline::clock::time_point gives_up_{};
    FaultNotice notice_;
};

// One instrument behind a controller.
class PrologixInstrument final : public InstrumentLink {
  public:
    PrologixInstrument(std::shared_ptr<PrologixController> controller, GpibAddress address,
                       std::string output_terminator)
        : controller_(std::move(controller)),
          address_(address),
          output_terminator_(std::move(output_terminator)) {}

    GpibTransfer write(std::string_view message, int timeout_ms) override {
        return controller_->write(address_, message, timeout_ms);
    }
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override {
        return controller_->read(address_, max_bytes, timeout_ms, output_terminator_);
    }
    GpibTransfer serial_poll(int timeout_ms) override {
        return controller_->serial_poll(address_, timeout_ms);
    }
    GpibTransfer device_clear(int timeout_ms) override {
        return controller_->device_clear(address_, timeout_ms);
    }
    void close_after_fork() noexcept override { controller_->close_after_fork(); }

  private:
    std::shared_ptr<PrologixController> controller_;
    GpibAddress address_;
    std::string output_terminator_;
};

}  // namespace benchrig::gpib_resources

#endif
