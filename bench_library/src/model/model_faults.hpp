// The faults of a bench model, each found by the part that owns its rule
// and reported at the path of the value as a bench file writes it
// ("jtag.chain[0].ir_length"), so that a file's reader can give its line.
#ifndef BENCHRIG_MODEL_MODEL_FAULTS_HPP
#define BENCHRIG_MODEL_MODEL_FAULTS_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace benchrig {

struct ModelFault {
    std::string path;
    std::string message;
};

class ModelFaults {
  public:
    void add(std::string path, std::string message) {
        list_.push_back({std::move(path), std::move(message)});
    }
    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const std::vector<ModelFault>& list() const { return list_; }

  private:
    std::vector<ModelFault> list_;
};

// "jtag.chain" and 2: "jtag.chain[2]".
inline std::string indexed(std::string_view list, std::size_t index) {
    return std::string(list) + "[" + std::to_string(index) + "]";
}

// "jtag.board" and "wires": "jtag.board.wires"; a key at the top has no dot.
inline std::string member(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string joined(path);
    joined += '.';
    joined += key;
    return joined;
}

}  // namespace benchrig

#endif
