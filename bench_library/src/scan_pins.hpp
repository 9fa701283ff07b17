// The scan-pin family's back end: single pins of a boundary-scan device.
#ifndef BENCHRIG_SCAN_PINS_HPP
#define BENCHRIG_SCAN_PINS_HPP

#include <optional>

namespace benchrig {

class ScanPins {
  public:
    virtual ~ScanPins() = default;
    // `wait_us` is the settle time the bench holds after each pin change.
    virtual int set_pin(unsigned int pin, int level, int wait_us) = 0;
    // The pin's level, or nothing when it cannot be read.
    virtual std::optional<signed char> get_pin(unsigned int pin, int wait_us) = 0;
};

}  // namespace benchrig

#endif
