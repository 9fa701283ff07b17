#include "backends/simulation/reply_wait.hpp"

#include <chrono>

namespace benchrig::sim {

ReplyWait reply_wait(BusClock::time_point ready_at, BusClock::time_point now, int timeout_ms) {
    if (ready_at <= now) return {};
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(ready_at - now);
    if (wait.count() > timeout_ms) return {ReplyWait::Outcome::time_out, 0};
    return {ReplyWait::Outcome::wait, static_cast<int>(wait.count())};
}

}  // namespace benchrig::sim
