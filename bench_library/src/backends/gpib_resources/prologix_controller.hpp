// A Prologix GPIB controller, over TCP (GPIB-ETHERNET) or a serial device
// (GPIB-USB), shared by every instrument on its bus. Opened at its first
// use, with the settings of prologix::open_commands; "++addr" is sent only
// when another instrument is addressed, and the read timeout follows the
// library's, within the controller's 3000 ms.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_CONTROLLER_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_PROLOGIX_CONTROLLER_HPP

#include <memory>
#include <optional>
#include <string>

#include "backends/gpib_resources/byte_stream.hpp"
#include "backends/gpib_resources/fault_notice.hpp"
#include "backends/gpib_resources/host_lookup.hpp"
#include "backends/gpib_resources/instrument_link.hpp"
#include "backends/gpib_resources/resource_string.hpp"

namespace benchrig::gpib_resources {

class PrologixController {
  public:
    // `where` names the controller in fault lines.
    PrologixController(InterfaceResource interface, int connect_timeout_ms, std::string where);

    GpibTransfer write(const GpibAddress& address, std::string_view message, int timeout_ms);
    GpibTransfer read(const GpibAddress& address, std::size_t max_bytes, int timeout_ms,
                      std::string_view terminator);

  private:
    std::optional<GpibTransfer> open();
    // Drops what arrived unasked (a reply read too late) and notices a peer
    // that closed since the last call, opening again.
    std::optional<GpibTransfer> fresh();
    std::optional<GpibTransfer> send(std::string_view bytes, Deadline deadline);
    std::optional<GpibTransfer> address(const GpibAddress& address, Deadline deadline);
    // Asks the addressed instrument for its reply; gives when the controller
    // will have given up on it.
    std::optional<GpibTransfer> ask_to_talk(int wait_ms, Deadline deadline,
                                            Deadline::clock::time_point& gives_up);
    GpibTransfer lost(const StreamResult& result);

    InterfaceResource interface_;
    int connect_timeout_ms_;
    std::optional<HostLookup> lookup_;
    ByteStream stream_{};
    std::optional<GpibAddress> addressed_{};
    int read_timeout_ms_ = -1;  // as last set on the controller; -1: not set since opening
    std::string received_{};
    // The instrument whose reply was only partly handed on: its next read
    // takes the rest without asking again.
    std::optional<GpibAddress> mid_reply_{};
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

  private:
    std::shared_ptr<PrologixController> controller_;
    GpibAddress address_;
    std::string output_terminator_;
};

}  // namespace benchrig::gpib_resources

#endif
