#include "model/chain_detection.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "model/chain_reading.hpp"
#include "model/jtag_lookup.hpp"
#include "model/jtag_rules.hpp"

namespace benchrig {

namespace {

constexpr std::size_t idcode_bits = 32;
// The 0s each fill shifts in before its 1s: where they come out shows
// where the path ends, whatever its last register captured.
constexpr std::size_t fill_zeros = 32;

// The bits of scan text in the order they came out of TDO.
std::string out_order(std::string_view scan_text) { return {scan_text.rbegin(), scan_text.rend()}; }

// "1 device", "3 devices".
std::string devices_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

// A fill's scan text: `zeros` 0s shifted in first, then `ones` 1s.
std::string fill(std::size_t zeros, std::size_t ones) {
    return std::string(ones, '1') + std::string(zeros, '0');
}

// Where the run of 1s that ends `read` (out order) begins; its size when
// it ends in a 0.
std::size_t ones_from(const std::string& read) {
    const auto last_zero = read.find_last_of('0');
    return last_zero == std::string::npos ? 0 : last_zero + 1;
}

// The length of a path a fill of `read` (out order) went through, or why
// it cannot be told.
struct PathLength {
    std::size_t bits = 0;
    std::string fault{};
};

PathLength filled_length(const std::string& read, std::string_view path) {
    const std::size_t ones = ones_from(read);
    if (ones == read.size())
        return {0, "the 1s shifted into the " + std::string(path) + " did not come out of TDO in " +
                       std::to_string(read.size()) + " bits"};
    if (ones < fill_zeros)
        return {0, "TDO did not show the 0s shifted into the " + std::string(path) +
                       " before its 1s: TDO is not the chain's"};
    return {ones - fill_zeros, ""};
}

// The ways an instruction path's capture splits into its devices'
// registers, counted from each device (TDO end first) and each place in the
// capture on.
class PathSplits {
  public:
    // `capture` is out order; `candidates` by the chain's order, TDI end
    // first, or empty to take none.
    PathSplits(std::string capture, std::size_t devices, const DeviceCandidates* candidates)
        : capture_(std::move(capture)), devices_(devices), registers_(devices) {
        memo_.assign((devices_ + 1) * (capture_.size() + 1), unknown);
        for (std::size_t i = 0; candidates != nullptr && i < devices_; ++i) {
            for (const JtagDeviceModel* device : (*candidates)[i])
                registers_[devices_ - 1 - i].push_back(
                    {static_cast<std::size_t>(device->ir_length), capture_pattern(*device)});
        }
    }

    // The ways from device `j` (0 nearest TDO) at bit `start` on.
    std::size_t ways(std::size_t j, std::size_t start) {
        if (j == devices_) return start == capture_.size() ? 1 : 0;
        std::size_t& memo = memo_[j * (capture_.size() + 1) + start];
        if (memo != unknown) return memo;
        std::size_t count = 0;
        for (std::size_t length = shortest; length <= longest; ++length) {
            if (fits(j, start, length))
                count = std::min(most_ways_counted, count + ways(j + 1, start + length));
        }
        return memo = count;
    }

    // The first `most` ways, each the devices' lengths TDO end first.
    std::vector<std::vector<int>> first_ways(std::size_t most) {
        std::vector<std::vector<int>> found;
        std::vector<int> way;
        list(0, 0, most, way, found);
        return found;
    }

    // The lengths each device has in some way, TDO end first.
    std::vector<std::set<int>> lengths() {
        std::vector<std::set<int>> each(devices_);
        std::set<std::size_t> starts{0};
        for (std::size_t j = 0; j < devices_; ++j) {
            std::set<std::size_t> next;
            for (const std::size_t start : starts) {
                for (std::size_t length = shortest; length <= longest; ++length) {
                    if (!fits(j, start, length) || ways(j + 1, start + length) == 0) continue;
                    each[j].insert(static_cast<int>(length));
                    next.insert(start + length);
                }
            }
            starts = std::move(next);
        }
        return each;
    }

  private:
    static constexpr std::size_t unknown = static_cast<std::size_t>(-1);
    static constexpr auto shortest = static_cast<std::size_t>(min_ir_length);
    static constexpr auto longest = static_cast<std::size_t>(max_ir_length);

    // A register of `length` bits at `start` for device `j`: its capture
    // ends in 01 (out order 1 then 0) and fits one of its candidates.
    bool fits(std::size_t j, std::size_t start, std::size_t length) const {
        if (start + length > capture_.size() || capture_[start] != '1' ||
            capture_[start + 1] != '0')
            return false;
        const std::vector<Register>& described = registers_[j];
        if (described.empty()) return true;
        return std::any_of(described.begin(), described.end(), [&](const Register& r) {
            if (r.length != length || r.pattern.size() != length) return false;
            for (std::size_t bit = 0; bit < length; ++bit) {
                const char wanted = r.pattern[length - 1 - bit];
                if (wanted != 'X' && wanted != capture_[start + bit]) return false;
            }
            return true;
        });
    }

    void list(std::size_t j, std::size_t start, std::size_t most, std::vector<int>& way,
              std::vector<std::vector<int>>& found) {
        if (found.size() >= most) return;
        if (j == devices_) {
            if (start == capture_.size()) found.push_back(way);
            return;
        }
        for (std::size_t length = shortest; length <= longest; ++length) {
            if (!fits(j, start, length) || ways(j + 1, start + length) == 0) continue;
            way.push_back(static_cast<int>(length));
            list(j + 1, start + length, most, way, found);
            way.pop_back();
        }
    }

    // A candidate's register: its length, and its capture pattern.
    struct Register {
        std::size_t length;
        std::string pattern;
    };

    std::string capture_;
    std::size_t devices_;
    std::vector<std::vector<Register>> registers_;  // each device's candidates, TDO end first
    std::vector<std::size_t> memo_;
};

}  // namespace

std::vector<ProbeScan> idcode_probe(std::size_t devices) {
    return {{ScanPath::data, std::string((devices + 1) * idcode_bits, '1')}};
}

std::vector<ProbeScan> path_probe(std::size_t devices) {
    // Every register is at most max_ir_length bits, so the 1s fill the
    // whole path (BYPASS in every device) and then come out.
    // A chain read as more devices than detection reads (TDO held low reads
    // as bypass bits without end) is read as long as the most it reads.
    const std::size_t registers = std::clamp<std::size_t>(devices, 1, max_detected_devices);
    const std::size_t ir_ones = registers * max_ir_length + 2 * fill_zeros;
    return {{ScanPath::instruction, fill(fill_zeros, ir_ones)},
            {ScanPath::data, fill(fill_zeros, max_detected_devices + fill_zeros)}};
}

DetectedChain read_chain(const ProbeReads& reads) {
    DetectedChain chain;
    const std::string all = reads.idcodes + reads.instruction + reads.bypass;
    if (all.find('0') == std::string::npos) {
        chain.fault =
            "TDO reads 1 throughout: no device answers (no chain, the board unpowered, or TDO "
            "not connected)";
        return chain;
    }
    if (all.find('1') == std::string::npos) {
        chain.fault = "TDO reads 0 throughout: TDO is held low, or nothing drives it";
        return chain;
    }
    const PathLength devices = filled_length(out_order(reads.bypass), "data path in BYPASS");
    if (!devices.fault.empty()) {
        chain.fault = devices.fault;
        return chain;
    }
    if (devices.bits == 0 || devices.bits > max_detected_devices) {
        chain.fault = devices.bits == 0
                          ? "the data path in BYPASS holds no bit: TDI reaches TDO without a device"
                          : "the data path in BYPASS holds " + std::to_string(devices.bits) +
                                " bits, more devices than the " +
                                std::to_string(max_detected_devices) + " detection reads";
        return chain;
    }
    const std::string instruction = out_order(reads.instruction);
    const PathLength ir = filled_length(instruction, "instruction path");
    if (!ir.fault.empty()) {
        chain.fault = ir.fault;
        return chain;
    }
    if (ir.bits < devices.bits * static_cast<std::size_t>(min_ir_length)) {
        chain.fault = "the instruction path reads " + std::to_string(ir.bits) +
                      " bits long, too short for the " + devices_text(devices.bits) +
                      " BYPASS counts (2 bits at least each)";
        return chain;
    }
    const IdcodesRead read = idcodes_in(reads.idcodes);
    if (!read.ended || read.devices.size() != devices.bits) {
        chain.fault = "after reset the data path holds " + devices_text(read.devices.size()) +
                      (read.ended ? "" : " or more") +
                      " (IDCODEs and bypass bits), and in BYPASS it counts " +
                      devices_text(devices.bits) +
                      ": a device whose reset selects neither IDCODE nor BYPASS?";
        return chain;
    }
    for (const std::optional<std::uint32_t>& idcode : read.devices)
        chain.devices.push_back({.idcode = idcode});
    chain.ir_length = ir.bits;
    chain.capture = out_order(instruction.substr(0, ir.bits));
    return chain;
}

void split_instruction_path(DetectedChain& chain, const DeviceCandidates& candidates) {
    if (!chain.fault.empty()) return;
    const std::string capture = out_order(chain.capture);
    const std::size_t count = chain.devices.size();
    const bool any_described = std::any_of(candidates.begin(), candidates.end(),
                                           [](const auto& each) { return !each.empty(); });
    PathSplits constrained(capture, count, any_described ? &candidates : nullptr);
    chain.fits_bsdl = constrained.ways(0, 0) > 0 || !any_described;
    PathSplits unconstrained(capture, count, nullptr);
    PathSplits& splits = chain.fits_bsdl ? constrained : unconstrained;
    chain.way_count = splits.ways(0, 0);
    chain.ways.clear();
    for (std::vector<int> way : splits.first_ways(most_ways_listed)) {
        std::reverse(way.begin(), way.end());
        chain.ways.push_back(std::move(way));
    }
    const std::vector<std::set<int>> lengths = splits.lengths();
    for (std::size_t i = 0; i < count; ++i) {
        const std::set<int>& of = lengths[count - 1 - i];
        chain.devices[i].ir_lengths.assign(of.begin(), of.end());
        chain.devices[i].capture.clear();
    }
    if (chain.way_count != 1) return;
    // Each register's capture, from the TDO end of the path's.
    std::size_t at = capture.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto length = static_cast<std::size_t>(chain.ways.front()[i]);
        at -= length;
        chain.devices[i].capture = out_order(capture.substr(at, length));
    }
}

bool matches_idcode(const JtagDeviceModel& device, std::uint32_t idcode) {
    if (!device.idcode_pattern.empty()) return !idcode_mismatch(device.idcode_pattern, idcode);
    return device.idcode == idcode;
}

JtagModel detected_model(const DetectedChain& chain,
                         const std::vector<const JtagDeviceModel*>& described) {
    JtagModel model;
    for (std::size_t i = 0; i < chain.devices.size(); ++i) {
        const DetectedDevice& found = chain.devices[i];
        const JtagDeviceModel* file = i < described.size() ? described[i] : nullptr;
        if (file != nullptr) {
            JtagDeviceModel device = *file;
            device.name = device.bsdl ? device.bsdl->entity : "device" + std::to_string(i);
            device.idcode = found.idcode;
            model.chain.push_back(std::move(device));
        } else {
            model.chain.push_back(identified_device("device" + std::to_string(i),
                                                    found.ir_lengths.front(), found.idcode,
                                                    found.capture));
        }
    }
    std::map<std::string, std::size_t> uses;
    for (const JtagDeviceModel& device : model.chain) ++uses[device.name];
    for (std::size_t i = 0; i < model.chain.size(); ++i) {
        if (uses[model.chain[i].name] > 1) model.chain[i].name += "_" + std::to_string(i);
    }
    return model;
}

std::string lengths_text(const std::vector<int>& lengths) {
    if (lengths.empty()) return "unknown";
    std::string text;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0) text += i + 1 == lengths.size() ? " or " : ", ";
        text += std::to_string(lengths[i]);
    }
    return text;
}

std::string why_unknown(const DetectedChain& chain) {
    if (!chain.fault.empty()) return chain.fault;
    const std::string path = "the instruction path (" + std::to_string(chain.ir_length) +
                             " bits, capturing " + chain.capture + ")";
    const std::string devices = "the registers of its " + devices_text(chain.devices.size());
    if (chain.way_count == 0)
        return path + " splits in no way into " + devices + ", each 2 to 32 bits capturing ...01";
    std::string ways;
    for (std::size_t i = 0; i < chain.ways.size(); ++i) {
        if (i > 0)
            ways +=
                i + 1 == chain.ways.size() && chain.way_count == chain.ways.size() ? ", or " : ", ";
        for (std::size_t j = 0; j < chain.ways[i].size(); ++j)
            ways += (j > 0 ? "+" : "") + std::to_string(chain.ways[i][j]);
    }
    if (chain.way_count > chain.ways.size())
        ways += ", and " + (chain.way_count == most_ways_counted
                                ? std::string("more")
                                : std::to_string(chain.way_count - chain.ways.size()) + " more");
    const std::string how = (chain.way_count == 1 ? std::string("one way")
                                                  : std::to_string(chain.way_count) + " ways") +
                            " into " + devices + " (IR lengths from the TDI end: " + ways + ")";
    if (!chain.fits_bsdl)
        return path +
               " fits none of the IR lengths and captures of the BSDL files matched to "
               "its devices; without them it splits " +
               how;
    return path + " splits " + how +
           ": give the chain in the bench file, or its devices' BSDL files in bsdl_path";
}

}  // namespace benchrig
