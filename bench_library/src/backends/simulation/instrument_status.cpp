#include "backends/simulation/instrument_status.hpp"

#include <iterator>
#include <utility>

namespace benchrig::sim {

InstrumentStatus::InstrumentStatus(std::size_t error_queue_capacity,
                                   std::vector<QueuedError> power_on_errors,
                                   int power_on_event_status)
    : capacity_(error_queue_capacity),
      errors_(std::make_move_iterator(power_on_errors.begin()),
              std::make_move_iterator(power_on_errors.end())),
      event_status_(power_on_event_status & 0xff) {}

void InstrumentStatus::raise(QueuedError error) {
    set_event(esr_bit_for(error.code));
    if (errors_.size() < capacity_) {
        errors_.push_back(std::move(error));
        return;
    }
    set_event(esr_bit_for(scpi_error::queue_overflow.code));
    errors_.back() = {scpi_error::queue_overflow.code,
                      std::string(scpi_error::queue_overflow.text)};
}

QueuedError InstrumentStatus::next_error() {
    if (errors_.empty()) return {scpi_error::none.code, std::string(scpi_error::none.text)};
    QueuedError error = std::move(errors_.front());
    errors_.pop_front();
    return error;
}

int InstrumentStatus::take_event_status() {
    const int status = event_status_;
    event_status_ = 0;
    return status;
}

int InstrumentStatus::status_byte(bool message_available) const {
    int status = 0;
    if (!errors_.empty()) status |= stb_bit::error_queue;
    if (questionable_.summary()) status |= stb_bit::questionable_summary;
    if (operation_.summary()) status |= stb_bit::operation_summary;
    if (message_available) status |= stb_bit::message_available;
    if ((event_status_ & event_enable_) != 0) status |= stb_bit::event_summary;
    if ((status & service_enable_) != 0) status |= stb_bit::request_service;
    return status;
}

void InstrumentStatus::clear() {
    errors_.clear();
    event_status_ = 0;
    operation_.clear_event();
    questionable_.clear_event();
}

}  // namespace benchrig::sim
