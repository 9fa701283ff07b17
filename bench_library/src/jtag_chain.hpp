// The JTAG family's back end: a scan chain behind a USB controller.
#ifndef BENCHRIG_JTAG_CHAIN_HPP
#define BENCHRIG_JTAG_CHAIN_HPP

#include <string>
#include <string_view>

namespace benchrig {

enum class ScanPath { instruction, data };

struct ScanOut {
    int result = 0;    // BENCHRIG_OK or a BENCHRIG_E_* code
    std::string text;  // scanned-out text, or "ERROR: ..." on failure
};

class JtagChain {
  public:
    virtual ~JtagChain() = default;
    virtual int reset() = 0;
    virtual int set_clock(int clock_hz) = 0;
    // `chain_length` is at least 0, checked by the caller.
    virtual ScanOut scan(ScanPath path, int chain_length, std::string_view datain) = 0;
};

}  // namespace benchrig

#endif
