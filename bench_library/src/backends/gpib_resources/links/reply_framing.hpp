// Cuts replies out of the bytes an instrument sends, at its output
// terminator, however the bytes arrived: the bus hands a reply on without
// the terminator, and at most `max_bytes` of it, the rest waiting for the
// next read, as the simulated bus does.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_REPLY_FRAMING_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_REPLY_FRAMING_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig::gpib_resources {

struct FramedReply {
    std::string bytes;
    bool ends_reply = true;  // false: the rest of the reply is still to come
};

// Takes the first reply (or the first `max_bytes` of a longer one) from the
// front of `received`, or nothing while more bytes are needed to tell.
// `ended` says the peer marked the end of the bytes (VXI-11's END): then a
// reply without its terminator is whole too.
std::optional<FramedReply> take_reply(std::string& received, std::string_view terminator,
                                      std::size_t max_bytes, bool ended = false);

}  // namespace benchrig::gpib_resources

#endif
