// The parallel-port family's back end: port registers and a serial scan
// clocked through three of the port's pins.
#ifndef BENCHRIG_PARALLEL_PORT_HPP
#define BENCHRIG_PARALLEL_PORT_HPP

#include <cstdint>
#include <span>
#include <string_view>

namespace benchrig {

struct ScanWiring {
    int serial_in_pin = 0;
    int serial_out_pin = 0;
    int clock_pin = 0;
};

class ParallelPort {
  public:
    virtual ~ParallelPort() = default;
    // The byte read (0 to 255), or a BENCHRIG_E_* code.
    virtual int read(unsigned int address) = 0;
    virtual int write(unsigned int address, std::uint8_t value) = 0;
    // Writes the scan-out into `dataout` and nowhere past it.
    virtual int scan(ScanWiring wiring, std::string_view datain, std::span<char> dataout) = 0;
};

}  // namespace benchrig

#endif
