#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "bench_file/bench_reader.hpp"
#include "model/serial_line_model.hpp"

namespace benchrig {

Placement BenchReader::instrument(const YAML::Node& node, const std::string& path) {
    const Mapping m(d_, node, path,
                    {"name",
                     "address",
                     "identity",
                     "input_terminator",
                     "output_terminator",
                     "response_delay_ms",
                     "error_queue_capacity",
                     "power_on_errors",
                     "power_on_event_status",
                     "dialogues",
                     "properties",
                     "signals",
                     "inputs",
                     "commands",
                     "resource",
                     "device",
                     "lock",
                     "usb",
                     "serial",
                     "number_format"});
    Placement placement;
    InstrumentModel& model = placement.model;
    m.read("name", placement.name, true);
    m.read("address", placement.address, true);
    m.read("identity", model.identity);
    m.read("resource", placement.resource);
    m.read("lock", placement.lock);
    m.read("device", placement.device);
    if (m.has("usb")) {
        const Mapping u(d_, m.node("usb"), m.path("usb"), {"vendor_id", "product_id", "serial"});
        UsbIdentityModel& usb = placement.usb.emplace();
        u.read("vendor_id", usb.vendor_id, true);
        u.read("product_id", usb.product_id, true);
        if (std::string serial; u.has("serial") && u.read("serial", serial))
            usb.serial = std::move(serial);
    }
    if (m.has("serial")) {
        const Mapping l(
            d_, m.node("serial"), m.path("serial"),
            {"baud_rate", "data_bits", "parity", "stop_bits", "flow_control", "query_delay_ms"});
        SerialLineModel& serial = placement.serial.emplace();
        l.read("baud_rate", serial.baud_rate);
        l.read("data_bits", serial.data_bits);
        l.read_enum("parity", serial.parity, enum_names(parities, &ParityInfo::parity));
        l.read("stop_bits", serial.stop_bits);
        l.read_enum("flow_control", serial.flow_control,
                    enum_names(flow_controls, &FlowControlInfo::flow_control));
        l.read("query_delay_ms", serial.query_delay_ms);
    }
    m.read("input_terminator", model.input_terminator);
    m.read("output_terminator", model.output_terminator);
    m.read("response_delay_ms", model.response_delay_ms);
    m.read("error_queue_capacity", model.error_queue_capacity);
    m.each("power_on_errors", [&](const YAML::Node& item, const std::string& item_path) {
        const Mapping e(d_, item, item_path, {"code", "message"});
        ErrorEntry entry;
        e.read("code", entry.code, true);
        e.read("message", entry.text, true);
        model.initial_errors.push_back(std::move(entry));
    });
    m.read("power_on_event_status", model.initial_event_status);
    if (m.has("number_format")) model.number_format = number_format(m, "number_format");
    m.each("dialogues", [&](const YAML::Node& item, const std::string& item_path) {
        const Mapping e(d_, item, item_path, {"command", "reply"});
        DialogueModel dialogue;
        e.read("command", dialogue.command, true);
        e.read("reply", dialogue.reply);
        model.dialogues.push_back(std::move(dialogue));
    });
    m.each("properties", [&](const YAML::Node& item, const std::string& item_path) {
        model.properties.push_back(property(item, item_path));
    });
    m.each("signals", [&](const YAML::Node& item, const std::string& item_path) {
        model.signals.push_back(signal(item, item_path));
    });
    m.each("inputs", [&](const YAML::Node& item, const std::string& item_path) {
        const Mapping e(d_, item, item_path, {"name", "load_ohms", "noise"});
        InputModel input;
        e.read("name", input.name, true);
        e.read("load_ohms", input.load_ohms);
        input.noise = noise(e);
        model.inputs.push_back(std::move(input));
    });
    m.each("commands", [&](const YAML::Node& item, const std::string& item_path) {
        model.commands.push_back(command(item, item_path));
    });
    return placement;
}

void BenchReader::only_for(const Mapping& m, std::string_view key, std::string_view kind) {
    if (m.has(key)) m.error(key, "only " + std::string(kind) + " has this key");
}

PropertyModel BenchReader::property(const YAML::Node& node, const std::string& path) {
    using enum PropertyType;
    static const PropertyKey keys[] = {
        {"unit", {number, integer, boolean, choice, choice_list}, "a property with a value"},
        {"default", {number, integer, boolean, choice, choice_list}, "a property with a value"},
        {"minimum", {number, integer}, "a number or integer property"},
        {"maximum", {number, integer}, "a number or integer property"},
        {"ranges", {number}, "a number property"},
        {"format", {number}, "a number property"},
        {"step", {number}, "a number property"},
        {"resolutions", {number}, "a number property"},
        {"autorange", {number}, "a number property"},
        {"choices", {choice, choice_list}, "a choice property"},
        {"data", {choice, choice_list}, "a choice property"},
        {"reply_nodes", {choice, choice_list}, "a choice property"},
        {"list", {choice, choice_list}, "a choice property"},
        {"concurrent", {choice_list}, "a choice property with list: true"},
    };
    std::vector<std::string> names{"name", "type", "per_choice"};
    for (const PropertyKey& k : keys) names.emplace_back(k.key);
    const Mapping m(d_, node, path, names);
    PropertyModel property;
    m.read("name", property.name, true);
    if (m.has("per_choice")) {
        // A property that stands for others has no type of its own.
        only_for(m, "type", "a property without per_choice");
        property.type = per_choice;
        const Mapping by(d_, m.node("per_choice"), m.path("per_choice"), {"choice", "properties"});
        by.read("choice", property.selected_by, true);
        by.read_list("properties", property.selects, true);
    } else if (!m.read_enum("type", property.type,
                            enum_names(property_types, &PropertyTypeInfo::type), true)) {
        return property;
    }
    bool list = false;
    if (property.type == choice && m.read("list", list) && list) property.type = choice_list;
    for (const PropertyKey& k : keys) {
        if (std::find(k.types.begin(), k.types.end(), property.type) == k.types.end())
            only_for(m, k.key, k.who);
    }
    property_values(m, property);
    return property;
}

void BenchReader::property_values(const Mapping& m, PropertyModel& property) {
    using enum PropertyType;
    m.read("unit", property.unit);
    static constexpr std::pair<std::string_view, bool> reply_nodes[] = {{"required", false},
                                                                        {"all", true}};
    m.read_enum("reply_nodes", property.reply_optional_nodes, reply_nodes);
    m.read_enum("data", property.data, enum_names(choice_data_kinds, &ChoiceDataInfo::data));
    switch (property.type) {
        case number:
        case integer:
            if (property.type == number) number_keys(m, property);
            if (property.type == number && m.has("ranges")) {
                // A ranged property's limits are its ranges.
                for (const std::string_view key : {"minimum", "maximum", "step"})
                    only_for(m, key, "a property without ranges");
                m.read_list("ranges", property.ranges);
                if (const YAML::Node list_node = m.node("ranges");
                    list_node.IsNull() || (list_node.IsSequence() && list_node.size() == 0))
                    m.error("ranges", "a property with ranges needs at least one");
                m.read_list("resolutions", property.resolutions);
                m.read("autorange", property.autorange);
                m.read("default", property.default_number);
                break;
            }
            for (const std::string_view key : {"resolutions", "autorange"})
                only_for(m, key, "a property with ranges");
            // Both read, so both are reported when both are wrong.
            m.read("minimum", property.minimum, true);
            m.read("maximum", property.maximum, true);
            m.read("default", property.default_number);
            break;
        case boolean: {
            bool on = false;
            if (m.read("default", on)) property.default_number = on ? 1.0 : 0.0;
            break;
        }
        case choice:
            m.read_list("choices", property.choices, true);
            // The first choice unless the file says otherwise.
            if (!m.has("default") && !property.choices.empty())
                property.default_choice = property.choices.front();
            m.read("default", property.default_choice);
            break;
        case choice_list:
            m.read_list("choices", property.choices, true);
            m.read_list("default", property.default_choices);
            m.read("concurrent", property.concurrent);
            break;
        case per_choice:
            break;
    }
}

void BenchReader::number_keys(const Mapping& m, PropertyModel& property) {
    if (m.has("format")) property.format = number_format(m, "format");
    if (!m.has("ranges")) m.read("step", property.step);
}

NumberFormat BenchReader::number_format(const Mapping& m, std::string_view key) {
    const Mapping f(d_, m.node(key), m.path(key),
                    {"notation", "digits", "sign", "exponent_digits", "resolution"});
    NumberFormat format;
    f.read_enum("notation", format.notation, enum_names(notations, &NotationInfo::notation));
    if (int digits = 0; f.has("digits") && f.read("digits", digits)) format.digits = digits;
    static constexpr std::pair<std::string_view, bool> signs[] = {{"negative", false},
                                                                  {"always", true}};
    f.read_enum("sign", format.plus_sign, signs);
    f.read("exponent_digits", format.exponent_digits);
    f.read("resolution", format.resolution);
    return format;
}

std::optional<NoiseModel> BenchReader::noise(const Mapping& m) {
    if (!m.has("noise")) return std::nullopt;
    const Mapping n(d_, m.node("noise"), m.path("noise"), {"sigma", "sigma_percent", "seed"});
    NoiseModel noise;
    // A sigma the reader could not take is still there, as 0, so that
    // the model does not report it missing as well.
    for (auto [key, sigma] :
         {std::pair{"sigma", &noise.sigma}, std::pair{"sigma_percent", &noise.sigma_percent}}) {
        if (!n.has(key)) continue;
        double value = 0.0;
        if (!n.read(key, value)) value = 0.0;
        *sigma = value;
    }
    n.read("seed", noise.seed);
    return noise;
}

SignalModel BenchReader::signal(const YAML::Node& node, const std::string& path) {
    const Mapping m(d_, node, path, {"name", "kind", "property", "gate", "source", "noise"});
    SignalModel signal;
    m.read("name", signal.name, true);
    signal.noise = noise(m);
    if (!m.read_enum("kind", signal.kind, enum_names(signal_kinds, &SignalKindInfo::kind), true))
        return signal;
    if (signal.kind == SignalKind::gated_property) {
        only_for(m, "source", "a load_current signal");
        m.read("property", signal.property, true);
        m.read("gate", signal.gate);
    } else {
        only_for(m, "property", "a gated_property signal");
        only_for(m, "gate", "a gated_property signal");
        m.read("source", signal.source, true);
    }
    return signal;
}

CommandModel BenchReader::command(const YAML::Node& node, const std::string& path) {
    const Mapping m(d_, node, path,
                    {"header", "action", "property", "value", "reading", "also_sets", "parameters",
                     "range", "samples"});
    CommandModel command;
    m.read("header", command.header, true);
    if (!m.read_enum("action", command.action,
                     enum_names(command_actions, &CommandActionInfo::action), true))
        return command;
    if (command_action_info(command.action).target == CommandTarget::property) {
        only_for(m, "reading", "a query_signal or query_input command");
        m.read("property", command.property, true);
    } else {
        only_for(m, "property", "a command on a property");
        m.read("reading", command.reading, true);
    }
    if (command.action == CommandAction::set_fixed)
        m.read("value", command.fixed, true);
    else
        only_for(m, "value", "a set_fixed command");
    if (m.has("also_sets")) {
        const Mapping also(d_, m.node("also_sets"), m.path("also_sets"), {"property", "to"});
        also.read("property", command.also_sets_property, true);
        also.read("to", command.also_sets_to, true);
    }
    const bool reading = command_action_info(command.action).target != CommandTarget::property;
    if (reading || command.action == CommandAction::set_fixed) {
        m.read_list("parameters", command.parameters);
    } else {
        only_for(m, "parameters", "a set_fixed, query_signal or query_input command");
    }
    if (reading) {
        m.read("range", command.range);
        m.read("samples", command.samples);
    } else {
        only_for(m, "range", "a query_signal or query_input command");
        only_for(m, "samples", "a query_signal or query_input command");
    }
    return command;
}

void BenchReader::dotted_at(const Mapping& m, std::string_view key, std::string_view expected,
                            std::string& owner, std::string& part) {
    std::string text;
    if (!m.read(key, text, true)) return;
    const auto parts = dotted(text);
    if (!parts) {
        m.error(key, "expected " + std::string(expected));
        return;
    }
    std::tie(owner, part) = *parts;
}

void BenchReader::connection(const YAML::Node& node, const std::string& path, BenchModel& bench) {
    const Mapping m(d_, node, path, {"from", "to"});
    Connection connection;
    dotted_at(m, "from", "instrument.signal", connection.from_instrument, connection.from_signal);
    dotted_at(m, "to", "instrument.input", connection.to_instrument, connection.to_input);
    bench.connections.push_back(std::move(connection));
}

}  // namespace benchrig
