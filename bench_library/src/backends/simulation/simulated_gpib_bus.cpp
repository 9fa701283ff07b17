#include "backends/simulation/simulated_gpib_bus.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/reply_wait.hpp"
#include "model/gpib_rules.hpp"
#include "model/named_items.hpp"

namespace benchrig::sim {

namespace {

// An instrument's view of its own terminals, answered by the bus.
class InstrumentTerminals final : public Terminals {
  public:
    InstrumentTerminals(SimulatedGpibBus& bus, std::size_t instrument)
        : bus_(bus), instrument_(instrument) {}
    double signal(std::size_t index) override { return bus_.signal_value(instrument_, index); }
    double input(std::size_t index) override { return bus_.input_value(instrument_, index); }

  private:
    SimulatedGpibBus& bus_;
    std::size_t instrument_;
};

// Where a connection reaches: the instrument and its signal or input.
struct End {
    std::size_t instrument = 0;
    std::size_t terminal = 0;
};

std::optional<End> connection_end(const BenchModel& bench, const std::string& instrument,
                                  const std::string& terminal, bool signal, const std::string& path,
                                  ModelFaults* faults) {
    const auto at = index_of(bench.instruments, instrument);
    if (!at) {
        if (faults) faults->add(path, "no instrument named " + instrument);
        return std::nullopt;
    }
    const InstrumentModel& model = bench.instruments[*at].model;
    const auto index =
        signal ? index_of(model.signals, terminal) : index_of(model.inputs, terminal);
    if (!index) {
        if (faults) {
            faults->add(path, "instrument " + instrument + " has no " +
                                  (signal ? "signal " : "input ") + terminal);
        }
        return std::nullopt;
    }
    return End{*at, *index};
}

}  // namespace

void SimulatedGpibBus::check(const BenchModel& bench, ModelFaults& faults) {
    check_placements(bench.instruments, faults);
    check_simulated(bench, faults);
}

void SimulatedGpibBus::check_simulated(const BenchModel& bench, ModelFaults& faults) {
    // Each instrument compares every pair of its headers; the bus bounds
    // them all together, at the instrument where the count goes over, and
    // checks no instrument after that one.
    std::size_t headers = 0;
    for (std::size_t i = 0; i < bench.instruments.size(); ++i) {
        const InstrumentModel& model = bench.instruments[i].model;
        headers += model.commands.size() + model.dialogues.size();
        if (headers > max_bus_headers) {
            faults.add(indexed("instruments", i), "the instruments have at most " +
                                                      std::to_string(max_bus_headers) +
                                                      " commands and dialogues together, these " +
                                                      std::to_string(headers) + " up to here");
            break;
        }
        SimulatedInstrument::check(model, indexed("instruments", i), faults);
    }
    std::vector<std::pair<End, std::string>> inputs;  // each input wired so far, with its path
    for (std::size_t i = 0; i < bench.connections.size(); ++i) {
        const Connection& connection = bench.connections[i];
        const std::string at = indexed("connections", i);
        connection_end(bench, connection.from_instrument, connection.from_signal, true,
                       member(at, "from"), &faults);
        const auto to = connection_end(bench, connection.to_instrument, connection.to_input, false,
                                       member(at, "to"), &faults);
        if (!to) continue;
        const auto taken = std::find_if(inputs.begin(), inputs.end(), [&](const auto& other) {
            return other.first.instrument == to->instrument && other.first.terminal == to->terminal;
        });
        if (taken != inputs.end()) {
            faults.add(member(at, "to"),
                       "a second source wired to input " + connection.to_instrument + "." +
                           connection.to_input,
                       taken->second);
        } else {
            inputs.emplace_back(*to, member(at, "to"));
        }
    }
}

SimulatedGpibBus::SimulatedGpibBus(const BenchModel& model, const BusClock& clock)
    : clock_(&clock) {
    const BenchModel& bench = checked(model, SimulatedGpibBus::check);
    // A terminal's noise stream is named after it, so it starts the same
    // whatever else the bench holds.
    const auto noise = [](const std::optional<NoiseModel>& model, const std::string& terminal) {
        return model ? std::optional<NoiseStream>(std::in_place, *model, terminal) : std::nullopt;
    };
    for (const Placement& placement : bench.instruments) {
        instruments_.emplace_back(placement.model, SimulatedInstrument::Checked{});
        addresses_.push_back(placement.address);
        ready_at_.push_back(clock.now());
        auto& signals = signal_noise_.emplace_back();
        for (const SignalModel& signal : placement.model.signals)
            signals.push_back(noise(signal.noise, placement.name + "." + signal.name));
        auto& inputs = input_noise_.emplace_back();
        for (const InputModel& input : placement.model.inputs)
            inputs.push_back(noise(input.noise, placement.name + "." + input.name));
    }
    for (const Connection& connection : bench.connections) {
        const End from = *connection_end(bench, connection.from_instrument, connection.from_signal,
                                         true, {}, nullptr);
        const End to = *connection_end(bench, connection.to_instrument, connection.to_input, false,
                                       {}, nullptr);
        wires_.push_back({from.instrument, from.terminal, to.instrument, to.terminal});
    }
}

std::optional<std::size_t> SimulatedGpibBus::at_address(int address) const {
    const auto found = std::find(addresses_.begin(), addresses_.end(), address);
    if (found == addresses_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - addresses_.begin());
}

const SimulatedInstrument* SimulatedGpibBus::instrument_at(int address) const {
    const auto index = at_address(address);
    return index ? &instruments_[*index] : nullptr;
}

bool SimulatedGpibBus::has_reply(int address) const {
    const auto index = at_address(address);
    return index && instruments_[*index].has_output();
}

GpibTransfer SimulatedGpibBus::serial_poll(int address) {
    const auto index = at_address(address);
    if (!index) return no_instrument_transfer();
    const SimulatedInstrument& instrument = instruments_[*index];
    const bool ready = instrument.has_output() && clock_->now() >= ready_at_[*index];
    GpibTransfer polled;
    polled.result = instrument.status_byte(ready);
    return polled;
}

GpibTransfer SimulatedGpibBus::device_clear(int address) {
    const auto index = at_address(address);
    if (!index) return no_instrument_transfer();
    instruments_[*index].device_clear();
    return GpibTransfer{};
}

double SimulatedGpibBus::signal_value(std::size_t instrument, std::size_t signal) {
    const SimulatedInstrument& source = instruments_.at(instrument);
    const SignalModel& model = source.model().signals.at(signal);
    std::optional<NoiseStream>& noise = signal_noise_.at(instrument).at(signal);
    const auto noisy = [&](double exact) { return noise ? noise->apply(exact) : exact; };
    if (model.kind == SignalKind::gated_property) {
        const bool on =
            model.gate.empty() || source.number(*source.property_index(model.gate)) != 0.0;
        return noisy(on ? source.number(*source.property_index(model.property)) : 0.0);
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
    return noisy(current);
}

double SimulatedGpibBus::input_value(std::size_t instrument, std::size_t input) {
    double exact = 0.0;  // an input wired to nothing reads zero
    for (const Wire& wire : wires_) {
        if (wire.to_instrument == instrument && wire.to_input == input) {
            exact = signal_value(wire.from_instrument, wire.from_signal);
            break;
        }
    }
    std::optional<NoiseStream>& noise = input_noise_.at(instrument).at(input);
    return noise ? noise->apply(exact) : exact;
}

GpibTransfer SimulatedGpibBus::write(int address, std::string_view message) {
    const auto index = at_address(address);
    if (!index) return no_instrument_transfer();
    SimulatedInstrument& instrument = instruments_[*index];
    GpibTransfer transfer;
    // An empty transfer sends no message, so it cannot interrupt a reply.
    if (!message.empty()) {
        InstrumentTerminals terminals(*this, *index);
        instrument.listen(message, terminals, transfer.device_log);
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
    if (!index) return no_instrument_transfer();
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
