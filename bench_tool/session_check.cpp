// Replays a recorded session against a bench's simulated instruments and
// says where they answer otherwise than the recorded ones did.
#include "session_check.hpp"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/simulation/builtin_commands.hpp"
#include "backends/simulation/scpi_parser.hpp"
#include "backends/simulation/simulated_gpib_bus.hpp"
#include "text/escaped_text.hpp"

namespace benchrig {

namespace {

using sim::SimulatedGpibBus;
using sim::SimulatedInstrument;

// The replies of a message's units, split at the ';' between them, outside
// strings, as the instrument joined them.
std::vector<std::string_view> reply_parts(std::string_view reply) {
    return sim::split_outside_quotes(reply, ';');
}

std::size_t fields(std::string_view part) {
    return static_cast<std::size_t>(std::count(part.begin(), part.end(), ',')) + 1;
}

std::string shown(const std::optional<std::string>& reply) {
    return reply ? "\"" + escaped(*reply) + "\"" : "no reply";
}

// Whether a message asks for the error queue: the session then shows what
// the instrument's errors were, and they are compared there.
bool reads_error_queue(std::string_view message) {
    for (std::string_view text : sim::split_units(message)) {
        const sim::ParsedUnit parsed = sim::parse_unit(text);
        if (parsed.error) continue;
        for (const sim::Builtin& builtin : sim::builtin_commands()) {
            const bool error_queue = builtin.command == sim::BuiltinCommand::error_next_query ||
                                     builtin.command == sim::BuiltinCommand::error_count_query;
            if (error_queue && sim::header_matches(builtin.pattern, parsed.unit.header))
                return true;
        }
    }
    return false;
}

class Replay {
  public:
    Replay(const BenchModel& bench, std::string session_name, std::ostream& out)
        : bus_(bench), session_name_(std::move(session_name)), out_(out) {}

    void run(const std::vector<SessionStep>& steps, int default_address, bool errors_read) {
        errors_read_ = errors_read;
        std::string last_written;
        for (const SessionStep& step : steps) {
            const int address = step.address.value_or(default_address);
            switch (step.kind) {
                case SessionStep::Kind::clear:
                    bus_.device_clear(address);
                    break;
                case SessionStep::Kind::write:
                    write(step, address);
                    last_written = step.command;
                    break;
                case SessionStep::Kind::query: {
                    const std::vector<std::string> errors = write(step, address, false);
                    last_written = step.command;
                    compare(step, address, last_written, errors);
                    break;
                }
                case SessionStep::Kind::read:
                    compare(step, address, last_written, {});
                    break;
            }
        }
    }

    int summary() {
        out_ << session_name_ << ": " << queries_ << (queries_ == 1 ? " query, " : " queries, ")
             << exact_ + readings_ << " answered as recorded";
        if (readings_ > 0) {
            out_ << " (" << readings_ << (readings_ == 1 ? " reading" : " readings")
                 << " of the physical world, compared by form only)";
        }
        out_ << ", " << differ_ << " differ";
        if (refused_ > 0)
            out_ << "; " << refused_ << (refused_ == 1 ? " command" : " commands")
                 << " the bench refused";
        out_ << "\n";
        return differ_ + refused_ == 0 ? 0 : 1;
    }

  private:
    // Sends the step's command; its errors are a difference of their own
    // when the session never reads the error queue, since a session
    // recorded from a working instrument shows none.
    std::vector<std::string> write(const SessionStep& step, int address, bool report = true) {
        GpibTransfer transfer = bus_.write(address, step.command);
        if (transfer.result == BENCHRIG_E_NO_LISTENER)
            transfer.device_log.push_back("no instrument at address " + std::to_string(address));
        if (report && !transfer.device_log.empty() && !errors_read_) {
            ++refused_;
            out_ << session_name_ << " " << step.where << ": " << escaped(step.command) << "\n";
            for (const std::string& line : transfer.device_log)
                out_ << "  the bench: " << line << "\n";
        }
        return transfer.device_log;
    }

    void compare(const SessionStep& step, int address, const std::string& command,
                 std::vector<std::string> errors) {
        ++queries_;
        const GpibTransfer transfer = bus_.read(address, BENCHRIG_GPIB_REPLY_CAPACITY - 1, INT_MAX);
        std::optional<std::string> simulated;
        if (transfer.result >= 0) simulated = transfer.data;
        const SimulatedInstrument* instrument = bus_.instrument_at(address);
        const std::vector<bool> readings =
            instrument ? instrument->reading_units(command) : std::vector<bool>();
        const bool any_reading =
            std::find(readings.begin(), readings.end(), true) != readings.end();
        bool same = step.reply.has_value() == simulated.has_value();
        if (same && step.reply && !any_reading) {
            same = *step.reply == *simulated;
        } else if (same && step.reply) {
            same = alike(*instrument, readings, *step.reply, *simulated);
        }
        if (!errors_read_ && same && !errors.empty()) {
            same = false;  // answered, but a unit of it was refused
        }
        if (same) {
            ++(any_reading ? readings_ : exact_);
            return;
        }
        ++differ_;
        out_ << session_name_ << " " << step.where << ": "
             << (step.kind == SessionStep::Kind::read ? "(read) " : "") << escaped(command) << "\n"
             << "  recorded:  " << shown(step.reply) << "\n"
             << "  simulated: " << shown(simulated) << "\n";
        for (const std::string& line : errors) out_ << "  the bench: " << line << "\n";
    }

    // A reply with readings in it: the parts that are readings alike in
    // form, the others the same.
    static bool alike(const SimulatedInstrument& instrument, const std::vector<bool>& readings,
                      std::string_view recorded, std::string_view simulated) {
        const auto recorded_parts = reply_parts(recorded);
        const auto simulated_parts = reply_parts(simulated);
        if (recorded_parts.size() != readings.size() || simulated_parts.size() != readings.size())
            return false;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const bool alike = readings[i]
                                   ? instrument.in_reading_form(recorded_parts[i]) &&
                                         instrument.in_reading_form(simulated_parts[i]) &&
                                         fields(recorded_parts[i]) == fields(simulated_parts[i])
                                   : recorded_parts[i] == simulated_parts[i];
            if (!alike) return false;
        }
        return true;
    }

    SimulatedGpibBus bus_;
    std::string session_name_;
    std::ostream& out_;
    bool errors_read_ = false;
    int queries_ = 0;
    int exact_ = 0;
    int readings_ = 0;
    int differ_ = 0;
    int refused_ = 0;
};

}  // namespace

int check_session(const BenchModel& bench, const RecordedSession& session,
                  const std::string& session_name, std::optional<int> address, std::ostream& out) {
    const bool needs_address = std::any_of(session.steps.begin(), session.steps.end(),
                                           [](const SessionStep& step) { return !step.address; });
    int default_address = 0;
    if (needs_address && address) {
        default_address = *address;
    } else if (needs_address) {
        if (bench.instruments.size() != 1) {
            out << session_name << ": the session names no address and the bench has "
                << bench.instruments.size() << " instruments: give --address\n";
            return 2;
        }
        default_address = bench.instruments.front().address;
    }
    const bool errors_read =
        std::any_of(session.steps.begin(), session.steps.end(), [](const SessionStep& step) {
            return step.kind != SessionStep::Kind::read && reads_error_queue(step.command);
        });
    Replay replay(bench, session_name, out);
    replay.run(session.steps, default_address, errors_read);
    return replay.summary();
}

}  // namespace benchrig
