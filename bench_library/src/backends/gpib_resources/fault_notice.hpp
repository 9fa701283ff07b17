// The faults of one connection, each said once on stderr: a fault is
// printed when it first happens, not again while it lasts (a script calling
// a dead instrument in a loop gets one line), and again once the connection
// has worked in between.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_FAULT_NOTICE_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_FAULT_NOTICE_HPP

#include <string>
#include <string_view>
#include <utility>

#include "bench/backend_fault.hpp"

namespace benchrig::gpib_resources {

class FaultNotice {
  public:
    // `where`: "22 at TCPIP::192.0.2.10::5025::SOCKET".
    explicit FaultNotice(std::string where) : where_(std::move(where)) {}

    // `cause` "connection refused", `result` what the call gives, "BENCHRIG_E_NO_LISTENER (-5)".
    void fault(std::string_view cause, std::string_view result) {
        std::string line = where_ + ": " + std::string(cause) + "; transfers fail with " +
                           std::string(result) + " until it answers";
        if (line == last_) return;
        backend_fault_line(Family::gpib, "resources", line);
        last_ = std::move(line);
    }
    void working() { last_.clear(); }

  private:
    std::string where_;
    std::string last_{};
};

}  // namespace benchrig::gpib_resources

#endif
