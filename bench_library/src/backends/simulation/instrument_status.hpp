// The IEEE 488.2 status model of one instrument: its error/event queue, the
// standard event status register with its enable mask, SCPI's OPERation
// and QUEStionable registers, and the status byte that sums them up.
#ifndef BENCHRIG_BACKENDS_SIMULATION_INSTRUMENT_STATUS_HPP
#define BENCHRIG_BACKENDS_SIMULATION_INSTRUMENT_STATUS_HPP

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "backends/simulation/scpi_errors.hpp"
#include "backends/simulation/status_register.hpp"

namespace benchrig::sim {

// Bits of the status byte (*STB?).
namespace stb_bit {
inline constexpr int error_queue = 1 << 2;
inline constexpr int questionable_summary = 1 << 3;
inline constexpr int message_available = 1 << 4;
inline constexpr int event_summary = 1 << 5;
inline constexpr int request_service = 1 << 6;
inline constexpr int operation_summary = 1 << 7;
}  // namespace stb_bit

// An entry of the error queue. It owns its text, since errors queued at
// power-on come from the bench model rather than the standard table.
struct QueuedError {
    int code = 0;
    std::string text;
};

class InstrumentStatus {
  public:
    // As at power-on: `power_on_errors` queued in order and the event status
    // register holding `power_on_event_status`, exactly, whatever classes
    // the errors are of. The instrument checks that the capacity is at
    // least 1 and that the errors fit.
    explicit InstrumentStatus(std::size_t error_queue_capacity = 20,
                              std::vector<QueuedError> power_on_errors = {},
                              int power_on_event_status = 0);

    // Queues the error and sets its event bit; a full queue keeps its oldest
    // errors and ends in -350 "Queue overflow", as SCPI asks.
    void raise(ScpiError error) { raise(QueuedError{error.code, std::string(error.text)}); }
    void raise(QueuedError error);

    // The oldest error, or 0 "No error" when the queue is empty.
    QueuedError next_error();
    std::size_t error_count() const { return errors_.size(); }

    void set_event(int bits) { event_status_ |= bits & 0xff; }

    // *ESR? reads and clears the register.
    int take_event_status();

    int event_enable() const { return event_enable_; }
    void set_event_enable(int mask) { event_enable_ = mask & 0xff; }
    int service_enable() const { return service_enable_; }
    // Bit 6 of the service request enable mask is ignored, as the standard says.
    void set_service_enable(int mask) { service_enable_ = mask & 0xbf; }

    // *STB?: MAV comes from the caller, who owns the output queue.
    int status_byte(bool message_available) const;

    StatusRegister& operation() { return operation_; }
    StatusRegister& questionable() { return questionable_; }

    // *CLS: empties the error queue and clears the event registers; the enable
    // masks and transition filters stay.
    void clear();

  private:
    std::size_t capacity_;
    std::deque<QueuedError> errors_;
    int event_status_ = 0;
    int event_enable_ = 0;
    int service_enable_ = 0;
    StatusRegister operation_;
    StatusRegister questionable_;
};

}  // namespace benchrig::sim

#endif
