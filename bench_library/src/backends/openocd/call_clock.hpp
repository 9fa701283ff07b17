// The clock the openocd back end's waits are measured on. A call of the
// back end has one deadline, which every wait inside it shares: the reply
// of each command, the start of OpenOCD, the end of one that is given up.
#ifndef BENCHRIG_BACKENDS_OPENOCD_CALL_CLOCK_HPP
#define BENCHRIG_BACKENDS_OPENOCD_CALL_CLOCK_HPP

#include <chrono>

namespace benchrig::openocd {

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, as poll takes them: 0 once it has
// passed, and rounded up, so that a wait does not end just before it.
inline int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left + 1);
}

}  // namespace benchrig::openocd

#endif
