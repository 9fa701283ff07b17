// A point in time by which an operation gives up, on the monotonic clock.
#ifndef BENCHRIG_OS_DEADLINE_HPP
#define BENCHRIG_OS_DEADLINE_HPP

#include <algorithm>
#include <chrono>

namespace benchrig {

class Deadline {
  public:
    using clock = std::chrono::steady_clock;

    static Deadline after_ms(int milliseconds) {
        return Deadline(clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0)));
    }
    static Deadline at(clock::time_point when) { return Deadline(when); }

    clock::time_point when() const { return when_; }
    bool passed() const { return clock::now() >= when_; }
    // What is left for poll(2): whole milliseconds, rounded up so that a
    // wait never ends just short of the deadline and spins; 0 once passed.
    int remaining_ms() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when_ - clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }
    Deadline earlier(Deadline other) const { return Deadline(std::min(when_, other.when_)); }

  private:
    explicit Deadline(clock::time_point when) : when_(when) {}
    clock::time_point when_;
};

}  // namespace benchrig

#endif
