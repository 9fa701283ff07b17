// The faults of one connection, each said once on stderr: a fault is
// printed when it first happens, not again while it lasts (a script calling
// a dead instrument in a loop gets one line), and again once the connection
// has worked in between.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_FAULT_NOTICE_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_FAULT_NOTICE_HPP

#include <string>
#include <utility>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/backend_fault.hpp"
#include "bench/gpib_bus.hpp"

namespace benchrig::gpib_resources {

// "BENCHRIG_E_NO_LISTENER (-5)", for fault lines.
inline std::string result_text(int code) {
    switch (code) {
        case BENCHRIG_E_NO_LISTENER:
            return "BENCHRIG_E_NO_LISTENER (-5)";
        case BENCHRIG_E_TIMEOUT:
            return "BENCHRIG_E_TIMEOUT (-6)";
        case BENCHRIG_E_NOT_IMPLEMENTED:
            return "BENCHRIG_E_NOT_IMPLEMENTED (-7)";
        default:
            return std::to_string(code);
    }
}

class FaultNotice {
  public:
    // `where`: "22 at TCPIP::192.0.2.10::5025::SOCKET".
    explicit FaultNotice(std::string where) : where_(std::move(where)) {}

    // Says `cause` ("connection refused") unless it is the fault said
    // last, and gives the transfer that fails with `code` for it.
    GpibTransfer fault(int code, std::string cause) {
        std::string line = where_ + ": " + cause + "; transfers fail with " + result_text(code) +
                           " until it answers";
        if (line != last_) {
            backend_fault_line(Family::gpib, "resources", line);
            last_ = std::move(line);
        }
        GpibTransfer transfer;
        transfer.result = code;
        transfer.failure = std::move(cause);
        return transfer;
    }
    void working() { last_.clear(); }

  private:
    std::string where_;
    std::string last_{};
};

}  // namespace benchrig::gpib_resources

#endif
