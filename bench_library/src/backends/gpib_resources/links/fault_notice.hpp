// The faults of one connection, each said once on stderr: a fault is
// printed when it first happens, not again while it lasts (a script calling
// a dead instrument in a loop gets one line), and again once the step that
// failed has worked in between. The steps are told apart, so that a fault
// of every read is one line although each query's write works, and its
// link is made again between the reads.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_FAULT_NOTICE_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_FAULT_NOTICE_HPP

#include <array>
#include <cstddef>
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
        case BENCHRIG_E_INTERNAL:
            return "BENCHRIG_E_INTERNAL (-8)";
        case BENCHRIG_E_UNREACHABLE:
            return "BENCHRIG_E_UNREACHABLE (-13)";
        default:
            return std::to_string(code);
    }
}

// What failed: reaching the instrument (which every transfer needs), or a
// write or a read once it was reached.
enum class Step : std::size_t { connect, write, read };

// How long a fault lasts: until the step works again, or, for an
// instrument that is refused, for the rest of the run.
enum class Lasting { until_it_answers, for_the_run };

class FaultNotice {
  public:
    // `where`: "22 at TCPIP::192.0.2.10::5025::SOCKET".
    explicit FaultNotice(std::string where) : where_(std::move(where)) {}

    // Says `cause` ("connection refused") unless it is the fault said last
    // for `step`, and gives the transfer that fails with `code` for it.
    GpibTransfer fault(Step step, int code, std::string cause,
                       Lasting lasting = Lasting::until_it_answers) {
        std::string line = where_ + ": " + cause + "; ";
        if (lasting == Lasting::for_the_run) line += "nothing more is sent to it; ";
        line += failing(step);
        line += " fail with ";
        line += result_text(code);
        if (lasting == Lasting::until_it_answers) line += " until it answers";
        std::string& said = said_[static_cast<std::size_t>(step)];
        if (line != said) {
            backend_fault_line(Family::gpib, "resources", line);
            said = std::move(line);
        }
        return said_already(code, std::move(cause));
    }
    // A fault that a line said already stands for (a serial line that went
    // away, and cannot be opened while it is away): the transfer that fails
    // with `code` for `cause`, nothing said.
    static GpibTransfer said_already(int code, std::string cause) {
        GpibTransfer transfer;
        transfer.result = code;
        transfer.failure = std::move(cause);
        return transfer;
    }
    // `step` worked: its next fault is said again. A write or a read that
    // worked had reached the instrument too.
    void working(Step step) {
        said_[static_cast<std::size_t>(step)].clear();
        said_[static_cast<std::size_t>(Step::connect)].clear();
    }

  private:
    static const char* failing(Step step) {
        switch (step) {
            case Step::write:
                return "writes";
            case Step::read:
                return "reads";
            case Step::connect:
                break;
        }
        return "transfers";
    }

    std::string where_;
    std::array<std::string, 3> said_{};  // the line said last for each step, until it works
};

}  // namespace benchrig::gpib_resources

#endif
