#include "device_locks.hpp"

#include <chrono>

#include "protocols/vxi11_protocol.hpp"

namespace benchrig::serve {

namespace {

// How often a waiting call looks whether its client has gone.
constexpr std::chrono::milliseconds look_every{100};

}  // namespace

bool DeviceLocks::wait_free(std::unique_lock<std::mutex>& held, int address, std::int32_t link,
                            bool wait, std::uint32_t wait_ms, const Gone& gone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (true) {
        const auto holder = holders_.find(address);
        if (holder == holders_.end() || holder->second == link) return true;
        if (!wait || stopping_ || std::chrono::steady_clock::now() >= deadline) return false;
        if (gone && gone()) return false;
        freed_.wait_until(held, std::min(deadline, std::chrono::steady_clock::now() + look_every));
    }
}

std::uint32_t DeviceLocks::usable(int address, std::int32_t link, bool wait, std::uint32_t wait_ms,
                                  const Gone& gone) {
    std::unique_lock held(mutex_);
    return wait_free(held, address, link, wait, wait_ms, gone) ? vxi11::no_error
                                                               : vxi11::device_locked;
}

std::uint32_t DeviceLocks::lock(int address, std::int32_t link, bool wait, std::uint32_t wait_ms,
                                const Gone& gone) {
    std::unique_lock held(mutex_);
    const auto holder = holders_.find(address);
    if (holder != holders_.end() && holder->second == link) return vxi11::device_locked;
    if (!wait_free(held, address, link, wait, wait_ms, gone)) return vxi11::device_locked;
    holders_[address] = link;
    return vxi11::no_error;
}

std::uint32_t DeviceLocks::unlock(int address, std::int32_t link) {
    std::lock_guard held(mutex_);
    const auto holder = holders_.find(address);
    if (holder == holders_.end() || holder->second != link) return vxi11::no_lock_held;
    holders_.erase(holder);
    freed_.notify_all();
    return vxi11::no_error;
}

void DeviceLocks::release(int address, std::int32_t link) {
    std::lock_guard held(mutex_);
    const auto holder = holders_.find(address);
    if (holder == holders_.end() || holder->second != link) return;
    holders_.erase(holder);
    freed_.notify_all();
}

void DeviceLocks::stop() {
    std::lock_guard held(mutex_);
    stopping_ = true;
    freed_.notify_all();
}

}  // namespace benchrig::serve
