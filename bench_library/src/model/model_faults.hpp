// The faults of a bench model, each found by the part that owns its rule
// and reported at the path of the value as a bench file writes it
// ("jtag.chain[0].ir_length"), so that a file's reader can give its line.
#ifndef BENCHRIG_MODEL_MODEL_FAULTS_HPP
#define BENCHRIG_MODEL_MODEL_FAULTS_HPP

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace benchrig {

struct ModelFault {
    std::string path;
    std::string message;
    // For a value that repeats another: the path of the one it repeats,
    // which a file's reader names by its line.
    std::string also_at{};

    // The fault where no file says on which line: "path: message (also at path)".
    std::string text() const {
        std::string line = path.empty() ? message : path + ": " + message;
        if (!also_at.empty()) line += " (also at " + also_at + ")";
        return line;
    }
};

class ModelFaults {
  public:
    void add(std::string path, std::string message, std::string also_at = {}) {
        list_.push_back({std::move(path), std::move(message), std::move(also_at)});
    }
    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const std::vector<ModelFault>& list() const { return list_; }

  private:
    std::vector<ModelFault> list_;
};

// Throws std::invalid_argument with the first of `faults`, if there is one:
// for the parts that are built from a model that has to be sound.
inline void throw_first(const ModelFaults& faults) {
    if (!faults.empty()) throw std::invalid_argument(faults.list().front().text());
}

// `model` itself, for a part built from it, once `check(model, faults)`
// found nothing wrong with it; else throws the first fault.
template <typename Model, typename Check>
Model&& checked(Model&& model, Check&& check) {
    ModelFaults faults;
    check(model, faults);
    throw_first(faults);
    return std::forward<Model>(model);
}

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
