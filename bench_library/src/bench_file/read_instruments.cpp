#include <string>
#include <tuple>
#include <utility>

#include "bench_file/bench_reader.hpp"

namespace benchrig {

Placement BenchReader::instrument(const YAML::Node& node, const std::string& path) {
    const Mapping m(
        d_, node, path,
        {"name", "address", "identity", "input_terminator", "output_terminator",
         "response_delay_ms", "error_queue_capacity", "power_on_errors", "power_on_event_status",
         "dialogues", "properties", "signals", "inputs", "commands", "resource", "usb"});
    Placement placement;
    InstrumentModel& model = placement.model;
    m.read("name", placement.name, true);
    m.read("address", placement.address, true);
    m.read("identity", model.identity);
    m.read("resource", placement.resource);
    if (m.has("usb")) {
        const Mapping u(d_, m.node("usb"), m.path("usb"), {"vendor_id", "product_id", "serial"});
        UsbIdentityModel& usb = placement.usb.emplace();
        u.read("vendor_id", usb.vendor_id, true);
        u.read("product_id", usb.product_id, true);
        if (std::string serial; u.has("serial") && u.read("serial", serial))
            usb.serial = std::move(serial);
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
    const Mapping m(d_, node, path,
                    {"name", "type", "default", "minimum", "maximum", "unit", "choices", "ranges"});
    PropertyModel property;
    m.read("name", property.name, true);
    if (!m.read_enum("type", property.type, enum_names(property_types, &PropertyTypeInfo::type),
                     true))
        return property;
    m.read("unit", property.unit);
    if (property.type != PropertyType::number) only_for(m, "ranges", "a number property");
    switch (property.type) {
        case PropertyType::number:
        case PropertyType::integer:
            only_for(m, "choices", "a choice property");
            if (property.type == PropertyType::number && m.has("ranges")) {
                // A ranged property's limits are its ranges.
                only_for(m, "minimum", "a property without ranges");
                only_for(m, "maximum", "a property without ranges");
                m.read_list("ranges", property.ranges);
                if (const YAML::Node list = m.node("ranges");
                    list.IsNull() || (list.IsSequence() && list.size() == 0))
                    m.error("ranges", "a property with ranges needs at least one");
                m.read("default", property.default_number);
                break;
            }
            // Both read, so both are reported when both are wrong.
            m.read("minimum", property.minimum, true);
            m.read("maximum", property.maximum, true);
            m.read("default", property.default_number);
            break;
        case PropertyType::boolean: {
            only_for(m, "minimum", "a number or integer property");
            only_for(m, "maximum", "a number or integer property");
            only_for(m, "choices", "a choice property");
            bool on = false;
            if (m.read("default", on)) property.default_number = on ? 1.0 : 0.0;
            break;
        }
        case PropertyType::choice:
            only_for(m, "minimum", "a number or integer property");
            only_for(m, "maximum", "a number or integer property");
            m.read_list("choices", property.choices, true);
            // The first choice unless the file says otherwise.
            if (!m.has("default") && !property.choices.empty())
                property.default_choice = property.choices.front();
            m.read("default", property.default_choice);
            break;
    }
    return property;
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
