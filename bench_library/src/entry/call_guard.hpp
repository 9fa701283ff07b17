// What every bench-side library function shares: no exception leaves it,
// and on a bench whose file could not be loaded it fails at once.
#ifndef BENCHRIG_ENTRY_CALL_GUARD_HPP
#define BENCHRIG_ENTRY_CALL_GUARD_HPP

#include <chrono>
#include <thread>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/bench.hpp"
#include "bench/settings.hpp"
#include "process/process_bench.hpp"

namespace benchrig {

template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        if (process_bench().refuses) return BENCHRIG_E_BAD_BENCH;
        return body();
    } catch (...) {
        return BENCHRIG_E_INTERNAL;
    }
}

inline BenchSettings settings_now() { return library_settings().snapshot(); }

inline void wait_ms(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

inline void wait_us(int microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace benchrig

#endif
