// The bench file's reader, within the folder: one class whose parts, each
// reading one section of the file, are defined in files of their own
// (bench_reader.cpp the top and the back ends, read_instruments.cpp,
// read_jtag.cpp, read_ports.cpp). It maps the document onto the model and
// reports every value whose shape or type it cannot take at the line it
// was written on; what the values mean is checked by the model's rules and
// the back ends (check_bench), after it.
#ifndef BENCHRIG_BENCH_FILE_BENCH_READER_HPP
#define BENCHRIG_BENCH_FILE_BENCH_READER_HPP

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_file/bench_file.hpp"
#include "bench_file/yaml_fields.hpp"
#include "bsdl/bsdl_reader.hpp"
#include "model/bench_model.hpp"

namespace benchrig {

// "device.pin" or "instrument.signal": the part before the first dot names
// the owner.
inline std::optional<std::pair<std::string, std::string>> dotted(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    return std::pair{text.substr(0, dot), text.substr(dot + 1)};
}

// The names a bench file writes for the values of `Enum`, from its table.
template <typename Info, std::size_t count, typename Member>
auto enum_names(const std::array<Info, count>& table, Member member) {
    using Enum = std::remove_cvref_t<decltype(table[0].*member)>;
    std::vector<std::pair<std::string_view, Enum>> names;
    for (const Info& info : table) names.emplace_back(info.name, info.*member);
    return names;
}

class BenchReader {
    // A file a device names, read once for every device naming it, and
    // taken apart once for each package a device asks for ("" for the
    // file's own choice); its text is kept for a package not yet asked for.
    struct NamedFile {
        IncludedFile included;
        std::map<std::string, ReadBsdl, std::less<>> reads;
    };

  public:
    BenchReader(Diagnostics& diagnostics, const IncludedFiles& files)
        : d_(diagnostics), files_(files) {}

    void read(const YAML::Node& root, BenchModel& bench);

  private:
    // `backends:` places families on back ends: `gpib: NAME`, or a mapping
    // of `name` and the back end's own settings.
    void backends(const Mapping& top, BenchModel& bench);

    void backend_settings(const YAML::Node& node, Family family, BackendChoice& choice);
    // The items of an `entries` setting: each a mapping of its item keys, or
    // a string standing for the first of them.
    std::vector<SettingEntry> entries(const Mapping& m, const SettingKey& setting);

    // An instrument's shape; what its values mean is checked by the back end
    // that runs it.
    Placement instrument(const YAML::Node& node, const std::string& path);

    // Reports `key` when it is there although only another kind has it.
    static void only_for(const Mapping& m, std::string_view key, std::string_view kind);

    // The keys of a property beyond name, type and default, and the kinds
    // of property that have each: a key another kind has is reported.
    struct PropertyKey {
        std::string_view key;
        std::initializer_list<PropertyType> types;
        std::string_view who;
    };

    PropertyModel property(const YAML::Node& node, const std::string& path);

    // The keys of a property of a known type.
    void property_values(const Mapping& m, PropertyModel& property);

    // The keys only a number property has: its replies' format and the
    // step its values are rounded to.
    void number_keys(const Mapping& m, PropertyModel& property);

    // `format: {notation, digits, sign, exponent_digits, resolution}`.
    NumberFormat number_format(const Mapping& m, std::string_view key);

    // `noise: {sigma | sigma_percent, seed}` of a signal or an input.
    std::optional<NoiseModel> noise(const Mapping& m);

    SignalModel signal(const YAML::Node& node, const std::string& path);

    CommandModel command(const YAML::Node& node, const std::string& path);

    // "owner.part" at `key`: an instrument's signal or input, a device's pin.
    void dotted_at(const Mapping& m, std::string_view key, std::string_view expected,
                   std::string& owner, std::string& part);

    void connection(const YAML::Node& node, const std::string& path, BenchModel& bench);

    void jtag(const Mapping& top, BenchModel& bench);

    // `bsdl_path`: a folder, or a list of them, beside the bench file, each
    // one that is there.
    void bsdl_path(const Mapping& m, JtagModel& model);

    // A device's keys; with `bsdl`, its BSDL file gives every one of them
    // but the name, and a key the bench file writes beside it replaces
    // what the file gives for that key. A device given by its name, IR
    // length and IDCODE alone is known by them alone (identified_only).
    JtagDeviceModel device(const YAML::Node& node, const std::string& path);

    // The chain's devices hold at most max_chain_cells together, however
    // many of them one BSDL file describes: reported at the device that goes
    // over, whose cells, and those of every device after it, are dropped.
    void bound_cells(const Mapping& m, JtagDeviceModel& device);

    // Fills `device` from the BSDL file `file` names, its pins numbered from
    // the pin map the `package` key names (without it, the file's choice),
    // noting where each of its parts was read; a key the bench file writes
    // keeps its own line.
    void described_device(const Mapping& m, const std::string& file, JtagDeviceModel& device);

    // A file named by several devices is read once; the files together
    // hold at most max_named_file_bytes, and the one that goes over is
    // reported at its key, and none read after it. Null then.
    NamedFile* named_file(const Mapping& m, const std::string& file);

    // The device's BSDL file gave nothing: its parts are missing, not
    // wrong, and the board's wires to its pins cannot be judged.
    void described_failed(const Mapping& m, std::span<const std::string_view> given);

    InstructionModel instruction(const YAML::Node& node, const std::string& path);

    BoundaryCellModel cell(const YAML::Node& node, const std::string& path);

    // A cable of the table by its name, or its four pins; nothing for a
    // name the table lacks.
    std::optional<JtagCableModel> jtag_cable(const Mapping& m);

    PortModel port(const YAML::Node& node, const std::string& path);

    Diagnostics& d_;
    const IncludedFiles& files_;
    std::map<std::string, NamedFile, std::less<>> named_;
    std::size_t named_bytes_ = 0;
    bool named_over_ = false;
    std::size_t chain_cells_ = 0;
    bool cells_over_ = false;
};

}  // namespace benchrig

#endif
