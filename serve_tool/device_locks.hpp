// The devices' locks of the served VXI-11 gateway, one per served
// instrument (a GPIB address), shared by every link of every connection:
// at most one link holds a device's lock; while it does, another link's
// call on that device waits for it to be freed (the waitlock flag, within
// the call's lock_timeout) or fails at once with error 11, "device locked
// by another link". A lock is freed by device_unlock, by destroy_link and
// when the link's connection closes. Locks hold off VXI-11 links only: the
// other services' clients are not kept out by them.
#ifndef BENCHRIG_SERVE_DEVICE_LOCKS_HPP
#define BENCHRIG_SERVE_DEVICE_LOCKS_HPP

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace benchrig::serve {

class DeviceLocks {
  public:
    // What a wait is told besides its time: whether its caller has gone
    // (its client closed the connection), looked at every tenth of a
    // second, so that no wait outlives its client by longer.
    using Gone = std::function<bool()>;

    // Whether `link` may use the device at `address` now: no other link
    // holds its lock, or it was freed within `wait_ms` when `wait`. The
    // VXI-11 error: 0, or 11 (device_locked).
    std::uint32_t usable(int address, std::int32_t link, bool wait, std::uint32_t wait_ms,
                         const Gone& gone);
    // device_lock: 0; 11 when this link holds it already, or another link
    // does and did not free it within `wait_ms` (no wait unless `wait`).
    std::uint32_t lock(int address, std::int32_t link, bool wait, std::uint32_t wait_ms,
                       const Gone& gone);
    // device_unlock: 0; 12 (no_lock_held) when this link holds none there.
    std::uint32_t unlock(int address, std::int32_t link);
    // The lock `link` holds at `address`, if any, is freed (destroy_link,
    // a closed connection).
    void release(int address, std::int32_t link);
    // Every wait ends at once, failing: the gateway is stopping.
    void stop();

  private:
    // With `held` on mutex_: waits until no link other than `link` holds
    // the lock at `address`; false when it is still held after `wait_ms`,
    // at stop, or once the caller has gone.
    bool wait_free(std::unique_lock<std::mutex>& held, int address, std::int32_t link, bool wait,
                   std::uint32_t wait_ms, const Gone& gone);

    std::mutex mutex_;
    std::condition_variable freed_;
    std::map<int, std::int32_t> holders_;  // the link holding each device's lock
    bool stopping_ = false;
};

}  // namespace benchrig::serve

#endif
