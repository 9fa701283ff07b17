#include "sim/simulated_gpib_bus.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "sim/reply_wait.hpp"

namespace benchrig::sim {

namespace {

// An instrument's view of its own terminals, answered by the bus.
class InstrumentTerminals final : public Terminals {
  public:
    InstrumentTerminals(const SimulatedGpibBus& bus, std::size_t instrument)
        : bus_(bus), instrument_(instrument) {}
    double signal(std::size_t index) const override {
        return bus_.signal_value(instrument_, index);
    }
    double input(std::size_t index) const override { return bus_.input_value(instrument_, index); }

  private:
    const SimulatedGpibBus& bus_;
    std::size_t instrument_;
};

GpibTransfer no_listener() {
    GpibTransfer transfer;
    transfer.result = BENCHRIG_E_NO_LISTENER;
    transfer.timeout_owed = true;
    transfer.timeout_reason = "no instrument";
    return transfer;
}

std::size_t require(std::optional<std::size_t> index, std::string_view what,
                    std::string_view name) {
    if (!index)
        throw std::invalid_argument("bench has no " + std::string(what) + " '" + std::string(name) +
                                    "'");
    return *index;
}

}  // namespace

SimulatedGpibBus::SimulatedGpibBus(const BenchModel& bench, const BusClock& clock)
    : clock_(&clock) {
    std::vector<std::string> names;
    for (const Placement& placement : bench.instruments) {
        if (placement.address < 1 || placement.address > BENCHRIG_GPIB_MAX_ADDRESS) {
            throw std::invalid_argument("instrument '" + placement.name +
                                        "' has no valid GPIB address");
        }
        if (at_address(placement.address)) {
            throw std::invalid_argument("two instruments at GPIB address " +
                                        std::to_string(placement.address));
        }
        instruments_.emplace_back(placement.model);
        addresses_.push_back(placement.address);
        ready_at_.push_back(clock.now());
        names.push_back(placement.name);
    }
    const auto instrument_named = [&](const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        std::optional<std::size_t> index;
        if (found != names.end()) index = static_cast<std::size_t>(found - names.begin());
        return require(index, "instrument", name);
    };
    for (const Connection& connection : bench.connections) {
        Wire wire{};
        wire.from_instrument = instrument_named(connection.from_instrument);
        wire.from_signal =
            require(instruments_[wire.from_instrument].signal_index(connection.from_signal),
                    "signal", connection.from_signal);
        wire.to_instrument = instrument_named(connection.to_instrument);
        wire.to_input = require(instruments_[wire.to_instrument].input_index(connection.to_input),
                                "input", connection.to_input);
        const bool taken = std::any_of(wires_.begin(), wires_.end(), [&](const Wire& other) {
            return other.to_instrument == wire.to_instrument && other.to_input == wire.to_input;
        });
        if (taken)
            throw std::invalid_argument("two sources wired to input '" + connection.to_input + "'");
        wires_.push_back(wire);
    }
}

std::optional<std::size_t> SimulatedGpibBus::at_address(int address) const {
    const auto found = std::find(addresses_.begin(), addresses_.end(), address);
    if (found == addresses_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - addresses_.begin());
}

bool SimulatedGpibBus::has_reply(int address) const {
    const auto index = at_address(address);
    return index && instruments_[*index].has_output();
}

double SimulatedGpibBus::signal_value(std::size_t instrument, std::size_t signal) const {
    const SimulatedInstrument& source = instruments_.at(instrument);
    const SignalModel& model = source.model().signals.at(signal);
    if (model.kind == SignalKind::gated_property) {
        const bool on =
            model.gate.empty() || source.number(*source.property_index(model.gate)) != 0.0;
        return on ? source.number(*source.property_index(model.property)) : 0.0;
    }
    // Load current: the driven voltage over each load wired to it, summed. The
    // constructor of the instrument made sure the source is a driven signal.
    const std::size_t voltage_signal = *source.signal_index(model.source);
    const double voltage = signal_value(instrument, voltage_signal);
    double current = 0.0;
    for (const Wire& wire : wires_) {
        if (wire.from_instrument != instrument || wire.from_signal != voltage_signal) continue;
        const double load =
            instruments_[wire.to_instrument].model().inputs[wire.to_input].load_ohms;
        if (load > 0.0) current += voltage / load;
    }
    return current;
}

double SimulatedGpibBus::input_value(std::size_t instrument, std::size_t input) const {
    for (const Wire& wire : wires_) {
        if (wire.to_instrument == instrument && wire.to_input == input) {
            return signal_value(wire.from_instrument, wire.from_signal);
        }
    }
    return 0.0;  // an input wired to nothing reads zero
}

GpibTransfer SimulatedGpibBus::write(int address, std::string_view message) {
    const auto index = at_address(address);
    if (!index) return no_listener();
    SimulatedInstrument& instrument = instruments_[*index];
    GpibTransfer transfer;
    // An empty transfer sends no message, so it cannot interrupt a reply.
    if (!message.empty()) {
        instrument.listen(message, InstrumentTerminals(*this, *index), transfer.device_log);
        if (instrument.has_output()) {
            ready_at_[*index] =
                clock_->now() + std::chrono::milliseconds(instrument.model().response_delay_ms);
        }
    }
    transfer.reply_waiting = instrument.has_output();
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer SimulatedGpibBus::read(int address, std::size_t max_bytes, int timeout_ms) {
    const auto index = at_address(address);
    if (!index) return no_listener();
    SimulatedInstrument& instrument = instruments_[*index];
    GpibTransfer transfer;
    if (instrument.has_output()) {
        const ReplyWait wait = reply_wait(ready_at_[*index], clock_->now(), timeout_ms);
        if (wait.outcome == ReplyWait::Outcome::time_out) {
            // The instrument is still working on the reply: no error of its
            // own, and the reply stays for a later read.
            transfer.result = BENCHRIG_E_TIMEOUT;
            transfer.timeout_owed = true;
            transfer.timeout_reason = "reply not ready";
            return transfer;
        }
        transfer.wait_owed_ms = wait.wait_ms;
    }
    auto sent = instrument.talk(max_bytes, transfer.device_log);
    if (!sent) {
        transfer.result = BENCHRIG_E_TIMEOUT;
        transfer.timeout_owed = true;
        transfer.timeout_reason = "nothing to read";
        return transfer;
    }
    // The controller hands the reply on without the terminator that ends it.
    if (sent->ends_response)
        sent->bytes.resize(sent->bytes.size() - instrument.model().output_terminator.size());
    transfer.data = std::move(sent->bytes);
    transfer.result = static_cast<int>(transfer.data.size());
    return transfer;
}

}  // namespace benchrig::sim
