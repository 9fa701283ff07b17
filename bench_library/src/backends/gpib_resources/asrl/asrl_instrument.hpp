// An instrument on a serial line of its own (RS-232, a USB serial
// adapter): opened at its first call, held alone (TIOCEXCL) and raw with the
// bench file's line settings; messages go out with their terminator,
// replies are read up to theirs however the bytes come.
//
// A line that goes away (an adapter unplugged: a hang-up, EIO, ENXIO,
// ENODEV) is one fault line, and the call fails with
// BENCHRIG_E_UNREACHABLE; the next call opens it again, quietly while it
// is still away, and goes on once it is back.
//
// A serial line cannot tell a late reply from the next one, and has no
// clear. So the first message after a read that gave up (or handed on only
// part of a reply) first waits for the rest of that reply, up to its
// terminator, dropping it, for at most the connect time since the read gave
// up (what making a link ready may take); then it drops whatever else the
// line has received (TCIFLUSH). A reply later than that still reaches the
// next read.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_ASRL_ASRL_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_ASRL_ASRL_INSTRUMENT_HPP

#include <optional>
#include <string>

#include "backends/gpib_resources/asrl/asrl_transport.hpp"
#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "os/byte_stream.hpp"
#include "os/deadline.hpp"

namespace benchrig::gpib_resources {

class AsrlInstrument final : public InstrumentLink {
  public:
    AsrlInstrument(AsrlResource resource, LinkSetup setup);
    // Lets the line go for others (not in a forked child, which never
    // destroys it: the parent still holds the line).
    ~AsrlInstrument() override;
    AsrlInstrument(const AsrlInstrument&) = delete;
    AsrlInstrument& operator=(const AsrlInstrument&) = delete;

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    void close_after_fork() noexcept override { stream_.close(); }

  private:
    // Opens the line unless it is open; on failure gives the transfer that
    // says why.
    std::optional<GpibTransfer> open();
    // Before a message: waits out the reply a read gave up on, and drops
    // what the line has received.
    std::optional<GpibTransfer> settle();
    // The line went away, or failed, in the middle of a call: closes it,
    // so that the next call opens it again.
    GpibTransfer gone(const StreamResult& result, std::string_view doing);
    // A write or a read worked: the line is there.
    void working(Step step);
    // After a message went out, before its reply is read: the query delay,
    // counted from the last byte's leaving (waited for at most `timeout_ms`).
    void wait_query_delay(int timeout_ms);

    AsrlResource resource_;
    LinkSetup setup_;
    ByteStream stream_{};
    std::string received_{};  // bytes of replies not handed on yet
    // A read timed out, or handed on part of a reply, before the reply's
    // terminator came: the rest of it is waited for until `owed_until_`.
    bool owed_ = false;
    Deadline::clock::time_point owed_until_{};
    bool delay_owed_ = false;  // a message went out whose reply is not yet read
    // The line went away and a fault line said so: opening it fails
    // quietly until it is back and works.
    bool said_gone_ = false;
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
