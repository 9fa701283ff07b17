// The simulated bench as plain data: instrument models, where they sit on the
// bus and how their terminals are wired. Nothing here runs; the simulated bus
// compiles these structs once and executes commands against them, so a bench
// read from a file and the built-in one take the same road.
#ifndef BENCHRIG_MODEL_BENCH_MODEL_HPP
#define BENCHRIG_MODEL_BENCH_MODEL_HPP

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/backend_settings.hpp"
#include "model/enum_tables.hpp"
#include "model/family.hpp"
#include "model/jtag_model.hpp"
#include "model/parallel_port_model.hpp"
#include "os/serial_line.hpp"

namespace benchrig {

enum class PropertyType {
    number,   // a real value within [minimum, maximum], or one of `ranges`
    boolean,  // ON|OFF|1|0, queried as 1 or 0
    choice,   // one of `choices`, each an SCPI mnemonic such as "VOLTage"
    integer,  // a whole number within [minimum, maximum]; decimal data is rounded
    // A choice with `list: true`: any of `choices` together, each on or off
    // ([SENSe:]FUNCtion:ON 'VOLT','CURR'), replied as a list of strings.
    choice_list,
    // Written with `per_choice` in place of a type: stands for one of
    // `selects`, the one of the present choice of the choice property
    // `selected_by`, as a command on the present function's setting does
    // (SOURce:RANGe of whichever function is sourced).
    per_choice,
};

struct PropertyTypeInfo {
    PropertyType type;
    std::string_view name;  // as a bench file writes it
};

// The types a bench file names as a property's `type`: a choice_list is a
// choice with `list: true`, and a per_choice property has none.
inline constexpr std::array<PropertyTypeInfo, 4> property_types{{
    {PropertyType::number, "number"},
    {PropertyType::boolean, "boolean"},
    {PropertyType::choice, "choice"},
    {PropertyType::integer, "integer"},
}};

// How an instrument writes a number in its replies.
enum class Notation {
    scientific,   // 3.300000E+00: one digit before the point
    fixed,        // 3.30: no exponent
    engineering,  // 330.0E-3: an exponent that is a multiple of 3
};

struct NotationInfo {
    Notation notation;
    std::string_view name;  // as a bench file writes it
};

inline constexpr std::array<NotationInfo, 3> notations{{
    {Notation::scientific, "scientific"},
    {Notation::fixed, "fixed"},
    {Notation::engineering, "engineering"},
}};

struct NumberFormat {
    Notation notation = Notation::scientific;
    // Digits after the point; none given: 6, or with `resolution` as many as
    // the present range resolves.
    std::optional<int> digits{};
    bool plus_sign = false;   // "+" before a number that is not negative
    int exponent_digits = 2;  // the fewest digits of the exponent, 1 to 3
    // A number property with ranges and resolutions: the number is written
    // to the resolution of the range that property is on.
    std::string resolution{};

    bool operator==(const NumberFormat&) const = default;
};

// How a choice is written in a command and in its reply.
enum class ChoiceData {
    character,  // a mnemonic: SOUR:FUNC VOLT, replied VOLT
    string,     // string data: SENS:FUNC 'VOLT', replied "VOLT"
};

struct ChoiceDataInfo {
    ChoiceData data;
    std::string_view name;  // as a bench file writes it
};

inline constexpr std::array<ChoiceDataInfo, 2> choice_data_kinds{{
    {ChoiceData::character, "character"},
    {ChoiceData::string, "string"},
}};

struct PropertyModel {
    std::string name{};
    PropertyType type = PropertyType::number;
    double default_number = 0.0;  // number, integer and boolean (0 or 1)
    double minimum = 0.0;         // number and integer, without ranges
    double maximum = 0.0;         // number and integer, without ranges
    // The SCPI suffix unit a number or integer takes ("V", "OHM"), with the
    // multipliers of IEEE 488.2 ("500 mV"); empty: numbers without a suffix.
    std::string unit{};
    // Number only: the ranges of a measurement, ascending ("10" is the
    // 10 V range). A value set selects the smallest range that holds it,
    // AUTO selects autoranging, which is also the state at power-on.
    std::vector<double> ranges{};
    std::vector<std::string> choices{};  // choice and choice_list
    std::string default_choice{};        // choice only
    // number: how its replies are written; none: as the instrument's
    // number_format says.
    std::optional<NumberFormat> format{};
    // number without ranges: a value set is rounded to the nearest multiple
    // of `step`, the instrument's resolution, and read back so; 0: none.
    double step = 0.0;
    // number with ranges: the resolution of each range, one per range.
    std::vector<double> resolutions{};
    // number with ranges: a boolean property coupled to its autoranging
    // (RANGe:AUTO): it is on exactly while the range autoranges, so an
    // explicit range turns it off and turning it on autoranges.
    std::string autorange{};
    ChoiceData data = ChoiceData::character;  // choice only
    // choice and choice_list: replies give each choice's optional nodes too
    // ("CURR:DC" for CURRent[:DC]), not only the nodes it needs ("CURR").
    bool reply_optional_nodes = false;
    std::vector<std::string> default_choices{};  // choice_list: the choices on at power-on
    // choice_list: a boolean property; while it is off the list holds one
    // choice at most, and turning one on turns the others off.
    std::string concurrent{};
    std::string selected_by{};           // per_choice: the choice property
    std::vector<std::string> selects{};  // per_choice: a property for each of its choices
};

// Gaussian noise on a signal or an input, from a stream of its own that
// `seed` starts: each read of the terminal draws once.
struct NoiseModel {
    std::optional<double> sigma{};          // in the unit of the value
    std::optional<double> sigma_percent{};  // in percent of the value's magnitude
    long long seed = 0;

    bool operator==(const NoiseModel&) const = default;
};

// A quantity an instrument drives onto its terminals.
enum class SignalKind {
    gated_property,  // `property` while `gate` is on, else 0 (an output relay)
    load_current,    // `source` signal divided by the loads wired to it
};

struct SignalKindInfo {
    SignalKind kind;
    std::string_view name;  // as a bench file writes it
};

inline constexpr std::array<SignalKindInfo, 2> signal_kinds{{
    {SignalKind::gated_property, "gated_property"},
    {SignalKind::load_current, "load_current"},
}};

struct SignalModel {
    std::string name{};
    SignalKind kind = SignalKind::gated_property;
    std::string property{};             // gated_property: the value driven
    std::string gate{};                 // gated_property: boolean property; empty means always on
    std::string source{};               // load_current: the voltage signal whose loads are summed
    std::optional<NoiseModel> noise{};  // none: the signal is exact
};

// A terminal that senses a signal of another instrument through a connection.
struct InputModel {
    std::string name{};
    double load_ohms = 0.0;             // what the input draws from the source; 0 means none
    std::optional<NoiseModel> noise{};  // the input's own; none: it reads exactly
};

// What a command header does.
enum class CommandAction {
    set_property,    // takes one parameter and stores it in `property`
    set_fixed,       // no parameter; stores `fixed` in `property`
    query_property,  // replies with `property` (accepts MIN|MAX|DEF for numbers)
    query_signal,    // replies with `reading`, a signal of this instrument
    query_input,     // replies with `reading`, an input of this instrument
    // Replies with a choice `property` and the values of the parameters of
    // the set_fixed command that stores its current choice (CONFigure?).
    query_configuration,
    // Turn the choices given on or off in a choice_list `property`
    // ([SENSe:]FUNCtion:ON and :OFF).
    add_choices,
    remove_choices,
};

// What a command's action works on.
enum class CommandTarget { property, signal, input };

struct CommandActionInfo {
    CommandAction action;
    std::string_view name;  // as a bench file writes it
    bool query;             // its header ends in '?' and it queues a reply
    CommandTarget target;   // what `property` or `reading` names
};

inline constexpr std::array<CommandActionInfo, 8> command_actions{{
    {CommandAction::set_property, "set_property", false, CommandTarget::property},
    {CommandAction::set_fixed, "set_fixed", false, CommandTarget::property},
    {CommandAction::query_property, "query_property", true, CommandTarget::property},
    {CommandAction::query_signal, "query_signal", true, CommandTarget::signal},
    {CommandAction::query_input, "query_input", true, CommandTarget::input},
    {CommandAction::query_configuration, "query_configuration", true, CommandTarget::property},
    {CommandAction::add_choices, "add_choices", false, CommandTarget::property},
    {CommandAction::remove_choices, "remove_choices", false, CommandTarget::property},
}};

constexpr const CommandActionInfo& command_action_info(CommandAction action) {
    return command_actions[static_cast<std::size_t>(action)];
}

struct CommandModel {
    // SCPI header pattern: mnemonics in long form with the short form in
    // capitals, optional nodes in brackets, a trailing '?' for queries, e.g.
    // "[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?".
    std::string header{};
    CommandAction action = CommandAction::set_property;
    std::string property{};
    std::string fixed{};    // set_fixed: the choice stored
    std::string reading{};  // query_signal / query_input: the signal or input read
    // A query may also set a property first (MEASure? configures, then reads).
    std::string also_sets_property{};
    std::string also_sets_to{};
    // set_fixed and the reading actions: the optional parameters, in order,
    // each stored in the property named as set_property would store it; one
    // left out sets its property to its default (MEASure? and CONFigure
    // without a range autorange).
    std::vector<std::string> parameters{};
    // The reading actions: a property with ranges the reading goes through;
    // beyond the range it reads as overload (9.9E37).
    std::string range{};
    // The reading actions: an integer property, the readings one reply holds.
    std::string samples{};
};

// A fixed exchange: a command and the reply it queues, with no property
// behind it.
struct DialogueModel {
    // An SCPI header pattern as in CommandModel, optionally followed by a
    // blank and parameter text that must match exactly (case aside), e.g.
    // "SYSTem:BEEPer:STATe?" or "TRIGger:SOURce BUS".
    std::string command{};
    std::string reply{};  // queued for the next read; empty: the command has no reply
};

// An entry of the error queue, as SYST:ERR? gives it: <code>,"<text>".
struct ErrorEntry {
    int code = 0;  // not 0, which means no error
    std::string text{};

    bool operator==(const ErrorEntry&) const = default;
};

struct InstrumentModel {
    std::string identity{};                // the *IDN? reply
    std::string input_terminator = "\n";   // ends each message written to the instrument
    std::string output_terminator = "\n";  // ends each reply it sends
    // How long after a query its reply is ready; a read that would wait
    // longer than the bus timeout times out.
    int response_delay_ms = 0;
    std::size_t error_queue_capacity = 20;  // a full queue's last entry becomes -350
    std::vector<ErrorEntry>
        initial_errors{};          // queued at power-on, e.g. -314 "Save/recall memory lost"
    int initial_event_status = 0;  // *ESR? bits set at power-on (128: power on)
    std::vector<DialogueModel> dialogues{};
    std::vector<PropertyModel> properties{};
    std::vector<SignalModel> signals{};
    std::vector<InputModel> inputs{};
    std::vector<CommandModel> commands{};
    // How its numbers are written: its readings' and those of each number
    // property without a format of its own.
    NumberFormat number_format{};
};

// How an instrument presents itself on USB when it is served as a USBTMC
// device (benchrig-serve --usbtmc): a bench file's `usb` key. Read as plain
// values; model/usb_identity.hpp checks them and gives the default of an
// instrument without one.
struct UsbIdentityModel {
    unsigned int vendor_id = 0;
    unsigned int product_id = 0;
    std::optional<std::string> serial{};  // none: the default serial
};

// A serial instrument's line, when the resources back end reaches it on
// one (an ASRL resource): a bench file's `serial` key, with VISA's names
// and defaults. Read as plain values; model/serial_line_model.hpp checks
// them and gives the line termios is set to. The line's terminators are
// the instrument's own: VISA's write termination is its
// input_terminator, its read termination the output_terminator.
struct SerialLineModel {
    long long baud_rate = 9600;
    int data_bits = 8;
    Parity parity = Parity::none;
    double stop_bits = 1;
    FlowControl flow_control = FlowControl::none;
    // How long after a message went out its reply is first read (VISA
    // clients' query delay): for an instrument that must not be read
    // before it has taken a message in; 0, the default, reads at once.
    int query_delay_ms = 0;
};

struct Placement {
    std::string name{};  // used by connections
    int address = 0;     // GPIB primary address, 1 to 30
    InstrumentModel model;
    // Where a real back end finds the instrument, as its resource string
    // ("TCPIP::192.0.2.10::5025::SOCKET"); read as plain text, meant by the
    // back end, ignored by the simulation. Empty when the file gives none.
    std::string resource{};
    // How a real back end shares the instrument with other clients: "session"
    // (a VXI-11 instrument's device lock, taken at first contact and held for
    // the run) or "none"; read as plain text like `resource`, meant by the
    // back end, ignored by the simulation. Empty when the file gives none.
    std::string lock{};
    // The device file a real back end opens for the instrument instead of
    // looking it up by its resource (a usbtmc device: /dev/usbtmc0); empty
    // when the file gives none. Ignored by the simulation.
    std::string device{};
    std::optional<UsbIdentityModel> usb{};
    std::optional<SerialLineModel> serial{};
};

// "to's input senses from's signal", e.g. the meter input reads the supply output.
struct Connection {
    std::string from_instrument{};
    std::string from_signal{};
    std::string to_instrument{};
    std::string to_input{};
};

// A pin of a chain device wired to a line of a parallel port's connector.
// Which end drives follows from the two ends: a port data or control line
// drives an input or bidirectional pin; an output or bidirectional pin
// drives a status line (or a data line while the port's data are inputs).
struct PortLineWire {
    PinRef board_pin{};
    unsigned int port_address = 0;  // the port's base address
    int port_pin = 0;               // the DB-25 pin number
};

// The rows of the tables above stand at their own enumerator.
static_assert(rows_in_enum_order(property_types, &PropertyTypeInfo::type));
static_assert(rows_in_enum_order(signal_kinds, &SignalKindInfo::kind));
static_assert(rows_in_enum_order(command_actions, &CommandActionInfo::action));
static_assert(rows_in_enum_order(notations, &NotationInfo::notation));
static_assert(rows_in_enum_order(choice_data_kinds, &ChoiceDataInfo::data));

// The back end every family runs on unless a bench file names another.
inline constexpr std::string_view simulation_backend = "simulation";

// Where one family of the bench runs.
struct BackendChoice {
    bool present = true;  // false: the bench has no such family
    std::string name{simulation_backend};
    std::string name_path{};  // where a bench file named it: "backends.jtag.name"
    BackendSettings settings{};
};

struct BenchModel {
    // One per family, in the order of `families`.
    std::array<BackendChoice, family_count> backends{};
    std::vector<Placement> instruments{};
    std::vector<Connection> connections{};
    ParallelPortModel parallel_port{};
    JtagModel jtag{};  // the JTAG chain and the board it is on
    std::vector<PortLineWire> port_line_wires{};

    BackendChoice& backend(Family family) { return backends[index_of(family)]; }
    const BackendChoice& backend(Family family) const { return backends[index_of(family)]; }
    bool has(Family family) const { return backend(family).present; }
    // The bench has the family, and runs it on the simulation.
    bool simulated(Family family) const {
        return has(family) && backend(family).name == simulation_backend;
    }
    // Every family on the simulation, whatever back end the bench names for
    // it, without that back end's settings, but `kept` on its own (when
    // given): the bench as benchrig-serve serves it.
    void run_on_simulation(std::optional<Family> kept = std::nullopt) {
        for (std::size_t i = 0; i < backends.size(); ++i) {
            if (kept && families[i].family == *kept) continue;
            backends[i].name = simulation_backend;
            backends[i].settings = {};
        }
    }
};

}  // namespace benchrig

#endif
