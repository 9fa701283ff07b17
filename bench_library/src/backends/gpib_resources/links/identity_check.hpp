// The bench file's identity of a real instrument, checked at first contact:
// before the first transfer to its address, the instrument is asked *IDN?,
// and one that answers as another instrument is refused for the rest of
// the run (one stderr line, then every transfer to it fails with
// BENCHRIG_E_NO_LISTENER and nothing more is sent to it), so that a script
// never drives the wrong instrument unawares.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_IDENTITY_CHECK_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_IDENTITY_CHECK_HPP

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"

namespace benchrig::gpib_resources {

// Whether `answer`, an *IDN? reply, names the instrument `identity` does:
// the fields up to the serial number (maker, model, serial: the first
// three, split at commas) that `identity` gives, each without the blanks
// and line ends around it and regardless of case; a field `identity` leaves
// empty, and the firmware version after the serial number, are not
// compared.
bool names_same_instrument(std::string_view identity, std::string_view answer);

class IdentityCheck final : public InstrumentLink {
  public:
    IdentityCheck(std::unique_ptr<InstrumentLink> link, std::string identity, LinkSetup setup);

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    GpibTransfer serial_poll(int timeout_ms) override;
    GpibTransfer device_clear(int timeout_ms) override;
    void close_after_fork() noexcept override { link_->close_after_fork(); }

  private:
    // Nothing once the instrument has answered as the one named, the
    // transfer that fails otherwise. The *IDN? exchange has the connect
    // time, whatever the GPIB timeout (a script probing with a short one
    // still finds a slow instrument); one that cannot be made is made
    // again at the next call.
    std::optional<GpibTransfer> identified();

    std::unique_ptr<InstrumentLink> link_;
    std::string identity_;
    LinkSetup setup_;
    enum class State { unknown, confirmed, refused } state_ = State::unknown;
    std::string refusal_{};  // why, for the debug line of each refused transfer
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
