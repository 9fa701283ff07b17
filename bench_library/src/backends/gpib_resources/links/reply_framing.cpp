#include "backends/gpib_resources/links/reply_framing.hpp"

namespace benchrig::gpib_resources {

std::optional<FramedReply> take_reply(std::string& received, std::string_view terminator,
                                      std::size_t max_bytes, bool ended) {
    const std::size_t end = received.find(terminator);
    if (end != std::string::npos && end <= max_bytes) {
        FramedReply reply{received.substr(0, end), true};
        received.erase(0, end + terminator.size());
        return reply;
    }
    // No terminator within the first max_bytes + its length: the reply is
    // longer than a read takes, so its first max_bytes go now.
    if (received.size() >= max_bytes + terminator.size() ||
        (end != std::string::npos && end > max_bytes)) {
        FramedReply reply{received.substr(0, max_bytes), false};
        received.erase(0, max_bytes);
        return reply;
    }
    if (ended && !received.empty()) {
        if (received.size() <= max_bytes) {
            FramedReply reply{std::move(received), true};
            received.clear();
            return reply;
        }
        FramedReply reply{received.substr(0, max_bytes), false};
        received.erase(0, max_bytes);
        return reply;
    }
    return std::nullopt;
}

}  // namespace benchrig::gpib_resources
