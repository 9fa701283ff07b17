// An instrument that takes SCPI on a raw TCP socket (port 5025 by custom):
// messages go out with their terminator, replies are read up to theirs
// however the bytes are split.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_SOCKET_SOCKET_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_SOCKET_SOCKET_INSTRUMENT_HPP

#include <string>

#include "backends/gpib_resources/links/fault_notice.hpp"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "backends/gpib_resources/socket/socket_transport.hpp"
#include "os/byte_stream.hpp"
#include "os/host_lookup.hpp"

namespace benchrig::gpib_resources {

class SocketInstrument final : public InstrumentLink {
  public:
    SocketInstrument(SocketResource resource, LinkSetup setup);

    GpibTransfer write(std::string_view message, int timeout_ms) override;
    GpibTransfer read(std::size_t max_bytes, int timeout_ms) override;
    void close_after_fork() noexcept override { stream_.close(); }

  private:
    // Connects unless connected; on failure gives the transfer that says why.
    std::optional<GpibTransfer> connect();
    // Before a message: drops what has come of earlier replies, and, when a
    // read gave up on a reply that has not come whole yet, connects again,
    // since a raw socket cannot tell that reply from the next. A peer that
    // closed since the last call is connected to again too.
    std::optional<GpibTransfer> fresh();
    // The connection broke in `step`: closes it, so the next call connects again.
    GpibTransfer lost(const StreamResult& result, Step step, std::string_view doing);

    SocketResource resource_;
    LinkSetup setup_;
    HostLookup lookup_;
    ByteStream stream_{};
    std::string received_{};  // bytes of replies not handed on yet
    // A read timed out, or handed on part of a reply, before the reply's
    // terminator came: the rest of it may still be on its way.
    bool owed_ = false;
    FaultNotice notice_;
};

}  // namespace benchrig::gpib_resources

#endif
