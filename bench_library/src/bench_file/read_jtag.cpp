#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_file/bench_reader.hpp"
#include "model/jtag_lookup.hpp"

namespace benchrig {

void BenchReader::jtag(const Mapping& top, BenchModel& bench) {
    const Mapping m(d_, top.node("jtag"), "jtag", {"chain", "board", "bsdl_path"});
    JtagModel& model = bench.jtag;
    // `chain: detect` leaves the devices to the back end's first call.
    if (m.node("chain").IsScalar()) {
        std::string word;
        if (m.read("chain", word) && word == "detect")
            model.detect = true;
        else
            m.error("chain", "expected a list of devices, or detect");
    } else {
        m.each(
            "chain",
            [&](const YAML::Node& node, const std::string& path) {
                model.chain.push_back(device(node, path));
            },
            true);
    }
    bsdl_path(m, model);
    // Without a board the chain has no pin device.
    if (!m.has("board")) return;
    const Mapping b(d_, m.node("board"), "jtag.board",
                    {"pin_device", "undriven_level", "wires", "port_wires"});
    b.read("pin_device", model.board.pin_device, true);
    b.read("undriven_level", model.board.undriven_level);
    b.each("wires", [&](const YAML::Node& node, const std::string& path) {
        const Mapping w(d_, node, path, {"from", "to"});
        PinWire wire;
        dotted_at(w, "from", "device.pin", wire.from.device, wire.from.pin);
        dotted_at(w, "to", "device.pin", wire.to.device, wire.to.pin);
        model.board.wires.push_back(std::move(wire));
    });
    b.each("port_wires", [&](const YAML::Node& node, const std::string& path) {
        const Mapping w(d_, node, path, {"pin", "port", "port_pin"});
        PortLineWire wire;
        dotted_at(w, "pin", "device.pin", wire.board_pin.device, wire.board_pin.pin);
        w.read("port", wire.port_address, true);
        w.read("port_pin", wire.port_pin, true);
        bench.port_line_wires.push_back(std::move(wire));
    });
}

void BenchReader::bsdl_path(const Mapping& m, JtagModel& model) {
    const auto take = [&](std::string written, int line, const std::string& at) {
        BsdlFolder folder{.written = written, .path = path_beside(d_.file(), written)};
        std::error_code error;
        if (!std::filesystem::is_directory(folder.path, error))
            d_.add(line, at,
                   "cannot read the folder " + folder.path + ": " +
                       (error ? error.message() : std::string("it is no folder")));
        model.bsdl_path.push_back(std::move(folder));
    };
    if (m.node("bsdl_path").IsScalar()) {
        std::string folder;
        if (m.read("bsdl_path", folder))
            take(std::move(folder), m.line("bsdl_path"), m.path("bsdl_path"));
        return;
    }
    m.each("bsdl_path", [&](const YAML::Node& node, const std::string& path) {
        std::string folder;
        if (auto why = to_value(node, folder))
            d_.add(node, path, std::move(*why));
        else
            take(std::move(folder), line_of(node), path);
    });
}

JtagDeviceModel BenchReader::device(const YAML::Node& node, const std::string& path) {
    const Mapping m(d_, node, path,
                    {"name", "bsdl", "package", "ir_length", "idcode", "instructions", "boundary"});
    JtagDeviceModel device;
    m.read("name", device.name, true);
    const bool described = m.has("bsdl");
    // A device given by its IR length and IDCODE alone is known by them.
    const bool identified = !described && !m.has("instructions") && !m.has("boundary");
    if (described) {
        std::string file;
        if (m.read("bsdl", file)) described_device(m, file, device);
    } else {
        only_for(m, "package", "a device read from its BSDL file");
    }
    m.read("ir_length", device.ir_length, !described);
    if (m.has("idcode")) {
        unsigned int idcode = 0;
        if (m.read("idcode", idcode)) device.idcode = idcode;
    }
    if (identified)
        return identified_device(std::move(device.name), device.ir_length, device.idcode);
    if (m.has("instructions") || !described) device.instructions.clear();
    m.each(
        "instructions",
        [&](const YAML::Node& item, const std::string& item_path) {
            device.instructions.push_back(instruction(item, item_path));
        },
        !described);
    if (m.has("boundary")) device.boundary.clear();
    m.each("boundary", [&](const YAML::Node& item, const std::string& item_path) {
        device.boundary.push_back(cell(item, item_path));
    });
    bound_cells(m, device);
    return device;
}

void BenchReader::bound_cells(const Mapping& m, JtagDeviceModel& device) {
    if (!cells_over_) {
        chain_cells_ += device.boundary.size();
        if (chain_cells_ <= max_chain_cells) return;
        cells_over_ = true;
        d_.add(m.line(), m.path(),
               "the chain's devices have at most " + std::to_string(max_chain_cells) +
                   " boundary cells together, these " + std::to_string(chain_cells_) +
                   " up to here");
    } else {
        d_.quiet(m.path());
    }
    device.boundary = {};
    d_.quiet("jtag.board.wires");
    d_.quiet("jtag.board.port_wires");
}

void BenchReader::described_device(const Mapping& m, const std::string& file,
                                   JtagDeviceModel& device) {
    const NamedBy by{d_.file(), m.line("bsdl"), m.path("bsdl")};
    // Keys whose value the file would have given.
    static constexpr std::string_view given[] = {"ir_length",      "ir_capture",   "idcode",
                                                 "idcode_pattern", "instructions", "boundary"};
    // Nothing more is read once the files or the cells are over their
    // bound: that is reported already.
    std::string package;
    if (named_over_ || cells_over_ || !m.read("package", package)) {
        described_failed(m, given);
        return;
    }
    NamedFile* named = named_file(m, file);
    if (named == nullptr) {
        described_failed(m, given);
        return;
    }
    const IncludedFile& included = named->included;
    if (!included.text) {
        m.error("bsdl",
                "cannot read the BSDL file " + included.shown_name + ": " + included.failure);
        described_failed(m, given);
        return;
    }
    auto found = named->reads.find(package);
    if (found == named->reads.end())
        found = named->reads.emplace(package, read_bsdl(*included.text, package)).first;
    const ReadBsdl& read = found->second;
    for (const BsdlFault& fault : read.faults)
        d_.add_in(by, included.shown_name, fault.line, fault.key, fault.message);
    if (!read.package_fault.empty())
        m.error("package", included.shown_name + " " + read.package_fault);
    if (!read.device) {
        described_failed(m, given);
        return;
    }
    const std::string device_name = std::move(device.name);
    device = *read.device;
    device.name = device_name;
    device.bsdl->file = file;
    for (const auto& [part, line] : read.lines) {
        const std::string key = part.substr(0, part.find_first_of(".["));
        if (!m.has(key)) d_.note_in(member(m.path(), part), by, included.shown_name, line);
    }
}

BenchReader::NamedFile* BenchReader::named_file(const Mapping& m, const std::string& file) {
    if (const auto known = named_.find(file); known != named_.end()) return &known->second;
    NamedFile named{.included = files_(file), .reads = {}};
    if (named.included.text) {
        named_bytes_ += named.included.text->size();
        if (named_bytes_ > max_named_file_bytes) {
            named_over_ = true;
            m.error("bsdl", "the files the bench file names hold at most " +
                                std::to_string(max_named_file_bytes >> 20) +
                                " MiB together, these " + std::to_string(named_bytes_) +
                                " bytes up to here");
            return nullptr;
        }
    }
    return &named_.emplace(file, std::move(named)).first->second;
}

void BenchReader::described_failed(const Mapping& m, std::span<const std::string_view> given) {
    for (std::string_view key : given) {
        if (!m.has(key)) d_.quiet(m.path(key));
    }
    d_.quiet("jtag.board.wires");
    d_.quiet("jtag.board.port_wires");
}

InstructionModel BenchReader::instruction(const YAML::Node& node, const std::string& path) {
    const Mapping i(d_, node, path, {"name", "opcode", "action", "length"});
    InstructionModel instruction;
    i.read("name", instruction.name, true);
    i.read("opcode", instruction.opcode, true);
    if (!i.read_enum("action", instruction.action,
                     enum_names(instruction_actions, &InstructionActionInfo::action), true))
        return instruction;
    if (instruction.action == InstructionAction::data_register)
        i.read("length", instruction.register_length, true);
    else
        only_for(i, "length", "a register instruction");
    return instruction;
}

BoundaryCellModel BenchReader::cell(const YAML::Node& node, const std::string& path) {
    const Mapping m(d_, node, path,
                    {"function", "pin", "number", "safe", "control", "disable", "disable_result"});
    BoundaryCellModel cell;
    if (!m.read_enum("function", cell.function,
                     enum_names(cell_functions, &CellFunctionInfo::function), true))
        return cell;
    const CellFunctionInfo& function = cell_function_info(cell.function);
    if (!function.has_pin) {
        for (std::string_view key : {"pin", "number", "control", "disable", "disable_result"})
            only_for(m, key, "a cell at a pin");
    } else {
        m.read("pin", cell.pin, true);
        unsigned int number = 0;
        if (m.read("number", number, true)) cell.pin_number = number;
    }
    m.read("safe", cell.safe_value);
    if (function.has_pin && !function.drives) only_for(m, "control", "a cell that drives its pin");
    if (function.has_pin && !m.has("control")) {
        only_for(m, "disable", "a cell with a control cell");
        only_for(m, "disable_result", "a cell with a control cell");
    }
    std::size_t control_at = 0;
    if (function.drives && m.has("control") && m.read("control", control_at))
        cell.control = control_at;
    if (cell.control) {
        m.read("disable", cell.disable_value);
        m.read_enum("disable_result", cell.disable_result,
                    enum_names(disable_results, &DisableResultInfo::result));
    }
    return cell;
}

}  // namespace benchrig
