// One simulated instrument: an instrument model brought to life with its
// property values, status model and output queue. It executes program
// messages the way an IEEE 488.2 / SCPI instrument does.
#ifndef BENCHRIG_BACKENDS_SIMULATION_SIMULATED_INSTRUMENT_HPP
#define BENCHRIG_BACKENDS_SIMULATION_SIMULATED_INSTRUMENT_HPP

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/simulation/instrument_status.hpp"
#include "backends/simulation/scpi_parser.hpp"
#include "model/bench_model.hpp"
#include "model/model_faults.hpp"

namespace benchrig::sim {

enum class BuiltinCommand : int;
struct Builtin;

// The values on an instrument's terminals depend on the rest of the bench,
// so the bus answers for them. A read may draw noise, which moves the
// terminal's noise stream on, so reading is not const.
class Terminals {
  public:
    virtual double signal(std::size_t index) = 0;
    virtual double input(std::size_t index) = 0;

  protected:
    ~Terminals() = default;
};

// The most entries an instrument's error queue holds.
inline constexpr std::size_t max_error_queue_capacity = 1000;
// The most commands and dialogues an instrument has, together: each header
// is compared with every other for a clash, so this bounds that work.
inline constexpr std::size_t max_instrument_headers = 500;

class SimulatedInstrument {
  public:
    // Adds every fault of `model` under `path` ("instruments[0]"): a name it
    // refers to that it does not have, a malformed header pattern, an empty
    // terminator, a negative response delay, an error queue of no entries
    // or of more than max_error_queue_capacity, more than
    // max_instrument_headers commands and dialogues,
    // a power-on error of code 0 or more of them than the queue holds,
    // power-on event bits outside 0 to 255, a query dialogue without a
    // reply, or two commands (its own, dialogues or the common ones) that
    // one header could select; a unit that is no SCPI suffix unit, ranges
    // that are not positive and ascending, an integer property's value that
    // is not whole, a noise without one sigma or with a negative one, a
    // command's range without ranges or a sample count that could not
    // reply within one read.
    static void check(const InstrumentModel& model, const std::string& path, ModelFaults& faults);

    // Throws std::invalid_argument with the first fault check finds.
    explicit SimulatedInstrument(InstrumentModel model);

    // From a model that check() has found sound already (the bus checks
    // every instrument before it builds them), so that the checks, which
    // compare every pair of headers, run once.
    struct Checked {};
    SimulatedInstrument(InstrumentModel model, Checked);

    const InstrumentModel& model() const { return model_; }
    std::optional<std::size_t> property_index(std::string_view name) const;
    std::optional<std::size_t> signal_index(std::string_view name) const;
    std::optional<std::size_t> input_index(std::string_view name) const;

    // The value of a number or boolean property (a boolean reads 0 or 1).
    double number(std::size_t property) const { return values_.at(property).number; }

    // Takes one bus transfer. A reply still waiting is discarded first, with
    // -410, as a new message from the controller interrupts it. Every error
    // raised is also described in `log`, one line each.
    void listen(std::string_view transfer, Terminals& terminals, std::vector<std::string>& log);

    bool has_output() const { return !output_queue_.empty(); }

    // A device clear (IEEE 488.2's DCL and SDC): the output queue, a reply
    // half sent among it, goes, with no error; the settings, the status
    // registers and the error queue stay.
    void device_clear();

    // For comparing the instrument with a session recorded from a real one:
    // for each unit of the messages of `transfer` that asks for a reply, in
    // order, whether it is a reading, the reply of a query_signal or
    // query_input command. A reading measures the physical world, so only
    // its form can be compared.
    std::vector<bool> reading_units(std::string_view transfer) const;
    // Whether `text` is readings as this instrument writes them: numbers,
    // comma-separated, each exactly as the instrument would write it.
    bool in_reading_form(std::string_view text) const;

    // What one read takes from the output queue: the bytes as sent, ending
    // in the output terminator when they end the response.
    struct Sent {
        std::string bytes;
        bool ends_response = false;
    };

    // Sends the oldest response: at most `max_bytes` of its text, and its
    // output terminator with the last of them (the terminator does not count
    // against `max_bytes`), leaving the rest queued for the next read. With
    // nothing queued raises -420 and sends nothing.
    std::optional<Sent> talk(std::size_t max_bytes, std::vector<std::string>& log);

    // The status byte a serial poll reads: *STB?'s bits, with MAV as
    // `message_available` says (the bus knows whether a queued reply is
    // ready yet). Bit 6 is the master summary: the simulation has no SRQ
    // line whose RQS a poll would clear.
    int status_byte(bool message_available) const { return status_.status_byte(message_available); }

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    struct Value {
        double number = 0.0;  // a ranged property: the range it is on
        std::size_t choice = 0;
        bool automatic = false;     // a ranged property autoranges
        std::uint64_t members = 0;  // a choice_list: bit i is set while choice i is on
    };

    // What the instrument makes of a property's model once: the rules that
    // couple it to other properties and what its replies need.
    struct PropertyRules {
        std::vector<HeaderPattern> choices;     // a choice or choice_list: each choice's words
        std::vector<std::string> choice_texts;  // the short forms its replies give, unquoted
        std::size_t resolution = none;          // the range that format's digits follow
        std::size_t autorange = none;           // a ranged number: its RANGe:AUTO boolean
        std::size_t autorange_of = none;        // that boolean: its ranged number
        std::size_t concurrent = none;          // a choice_list: the boolean letting it hold more
        std::size_t selected_by = none;         // a per_choice: the choice that selects
        std::vector<std::size_t> selects;       // a per_choice: the property of each choice
    };

    struct Command {
        HeaderPattern pattern;
        CommandAction action = CommandAction::set_property;
        std::size_t property = none;
        std::size_t fixed_choice = none;
        std::size_t reading = none;
        std::size_t also_property = none;
        std::size_t also_choice = none;
        std::vector<std::size_t> parameters;
        std::size_t range = none;
        std::size_t samples = none;
    };

    // A fixed exchange of the model: its header, the parameters it takes
    // (compared without regard to case) and the reply it queues.
    struct Dialogue {
        HeaderPattern pattern;
        std::vector<std::string> parameters;
        std::string reply;
    };

    // What one message unit sees while it runs.
    struct Exchange {
        Terminals& terminals;
        std::vector<std::string> replies;
    };

    std::size_t choice_index(std::size_t property, std::string_view choice) const;
    // Makes rules_ from the model, which the check found sound.
    void compile_rules();
    void compile_choices(std::size_t property);
    void reset();
    void raise(ScpiError error, std::string_view context, std::vector<std::string>& log);
    std::optional<ScpiError> execute(const Unit& unit, Exchange& exchange);
    // The IEEE 488.2 common commands and SCPI's SYSTem and STATus nodes.
    std::optional<ScpiError> execute_builtin(const Builtin& builtin, const Unit& unit,
                                             Exchange& exchange);
    std::optional<ScpiError> execute_status(BuiltinCommand command, const Unit& unit,
                                            Exchange& exchange);
    std::optional<ScpiError> execute_command(const Command& command, const Unit& unit,
                                             Exchange& exchange);
    std::optional<ScpiError> execute_dialogue(const Unit& unit, Exchange& exchange) const;
    // reading_units of one message.
    void message_readings(std::string_view message, std::vector<bool>& readings) const;
    // Whether a header no command takes names one with a numeric suffix it
    // does not have (-114 rather than -113).
    bool known_but_for_suffix(const Header& header) const;
    Value default_value(std::size_t property) const;
    // What `parameter` sets `property` to, in `value`, or why it cannot.
    std::optional<ScpiError> parsed_value(std::size_t property, std::string_view parameter,
                                          Value& value) const;
    // parsed_value of a number or integer property.
    std::optional<ScpiError> parsed_number(std::size_t property, std::string_view parameter,
                                           Value& value) const;
    // A choice property's choice that `parameter` names, as character or
    // string data as the property takes it.
    std::optional<ScpiError> parsed_choice(std::size_t property, std::string_view parameter,
                                           std::size_t& choice) const;
    std::optional<ScpiError> set_from_parameter(std::size_t property, std::string_view parameter);
    // set_property, add_choices and remove_choices on a choice_list.
    std::optional<ScpiError> change_list(const Command& command, std::size_t property,
                                         const Unit& unit);
    // The property a command on `property` works on: itself, or for a
    // per_choice the one its choice property's present choice selects.
    std::size_t selected(std::size_t property) const;
    // Stores `value`, and in the property coupled to it what follows.
    void store(std::size_t property, const Value& value);
    // Stores the unit's parameters in the command's parameter properties,
    // all of them or, on an error, none.
    std::optional<ScpiError> store_parameters(const Command& command, const Unit& unit);
    std::optional<ScpiError> query_property(std::size_t property, const Unit& unit,
                                            Exchange& exchange) const;
    std::string readings(const Command& command, Exchange& exchange);
    double through_range(std::size_t property, double reading, bool& overloaded);
    std::string configuration(const Command& command) const;
    std::string formatted(std::size_t property) const;
    std::string formatted(std::size_t property, double number) const;
    std::string choices_reply(std::size_t property) const;
    // A number as `format` writes it, to the resolution of `range` when it
    // is a property (the format's resolution).
    std::string number_reply(double number, const NumberFormat& format, std::size_t range) const;
    // A number property's format: its own, or the instrument's. Looked up
    // each time, since the instrument moves (a bus keeps its instruments in
    // a vector) and a pointer into its model would not follow it.
    const NumberFormat& format_of(std::size_t property) const;
    std::string reading_text(double reading) const;

    InstrumentModel model_;
    std::vector<PropertyRules> rules_;       // one per property
    std::size_t reading_resolution_ = none;  // the range the readings' digits follow
    std::vector<Command> commands_;
    std::vector<Dialogue> dialogues_;
    std::vector<Value> values_;
    InstrumentStatus status_;
    std::deque<std::string> output_queue_;
    std::size_t front_sent_ = 0;  // bytes of the oldest response already sent
    std::vector<Value> staged_;   // store_parameters' values before they are stored
};

}  // namespace benchrig::sim

#endif
