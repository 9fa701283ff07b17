#include "bench_file/document_bounds.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <new>
#include <sstream>
#include <vector>

#include "model/model_faults.hpp"

namespace benchrig {

namespace {

int line_of(const YAML::Mark& mark) { return mark.line < 0 ? 1 : mark.line + 1; }

std::string nested_too_deep() {
    return "nested more than " + std::to_string(max_bench_file_depth) +
           " levels deep (a bench file nests at most " + std::to_string(max_bench_file_depth) + ")";
}

// Open brackets beyond which the text is refused before yaml-cpp reads it.
constexpr int max_open_brackets = 1000;

// Thrown from the walk to stop the parser where a bound is crossed.
struct Crossed {
    BoundFault fault;
};
// Thrown to stop once the walk has seen all it needs.
struct Done {};

// Walks a document's events without building it: counts its values, alias
// by alias, and follows where each value stands, so that a bound crossed
// is reported at its line and key.
class BoundsWalk final : public YAML::EventHandler {
  public:
    void OnDocumentStart(const YAML::Mark& mark) override {
        ++documents_;
        document_start_ = mark;
        anchors_.clear();
        frames_.clear();
    }
    void OnDocumentEnd() override {
        // A second document with nothing in it is one still.
        if (documents_ == 2) second_document(document_start_);
    }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { leaf(mark, anchor, {}); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  const std::string& value) override {
        leaf(mark, anchor, value);
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        begin_node(mark);
        // The parser refuses an alias before its anchor; one inside the
        // node its anchor names would make that node hold itself.
        if (anchor >= anchors_.size() || anchors_[anchor] == 0)
            cross(mark, child_path({}),
                  "an alias inside the value it names, which would hold itself");
        count(mark, anchors_[anchor], {});
        end_node(false);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, anchor, false);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, anchor, true);
    }
    void OnMapEnd() override { close(); }

  private:
    struct Frame {
        bool map = false;
        std::string path;
        std::size_t index = 0;  // a list's next item
        bool at_key = true;     // a mapping's next node is a key
        std::string key{};      // a mapping's key of the value that comes next
        std::size_t values_before = 0;
        YAML::anchor_t anchor = 0;
    };

    void begin_node(const YAML::Mark& mark) {
        last_line_ = line_of(mark);
        if (documents_ == 2) second_document(mark);
    }

  public:
    // The line of the value the walk came to last.
    int last_line() const { return last_line_; }

  private:
    // A bench file holds one document; the reader reports anything else
    // but a mapping at the top itself.
    void second_document(const YAML::Mark& mark) {
        if (!root_is_map_) throw Done{};
        throw Crossed{{line_of(mark), "", "a bench file holds one YAML document"}};
    }

    // The path of the node that comes next in the innermost frame; a key
    // stands at the path it names.
    std::string child_path(std::string_view scalar) const {
        if (frames_.empty()) return {};
        const Frame& frame = frames_.back();
        if (!frame.map) return indexed(frame.path, frame.index);
        return member(frame.path, frame.at_key ? shown_key(scalar) : frame.key);
    }

    static std::string shown_key(std::string_view key) {
        constexpr std::size_t longest = 64;
        return key.size() <= longest ? std::string(key)
                                     : std::string(key.substr(0, longest)) + "...";
    }

    void count(const YAML::Mark& mark, std::size_t values, std::string_view scalar) {
        values_ += values;
        if (values_ > max_bench_file_values) {
            cross(mark, child_path(scalar),
                  "more than " + std::to_string(max_bench_file_values) +
                      " values in the file, each alias counted as the values it stands for (a "
                      "bench file holds at most " +
                      std::to_string(max_bench_file_values) + ")");
        }
    }

    [[noreturn]] static void cross(const YAML::Mark& mark, std::string key, std::string message) {
        throw Crossed{{line_of(mark), std::move(key), std::move(message)}};
    }

    void remember(YAML::anchor_t anchor, std::size_t values) {
        if (anchor == 0) return;
        if (anchors_.size() <= anchor) anchors_.resize(anchor + 1, 0);
        anchors_[anchor] = values;
    }

    // After a node: the innermost frame moves on to its next one.
    void end_node(bool container, std::string_view scalar = {}) {
        if (frames_.empty()) return;
        Frame& frame = frames_.back();
        if (!frame.map) {
            ++frame.index;
        } else if (frame.at_key) {
            frame.key = container ? "?" : shown_key(scalar);
            frame.at_key = false;
        } else {
            frame.at_key = true;
        }
    }

    void leaf(const YAML::Mark& mark, YAML::anchor_t anchor, std::string_view scalar) {
        begin_node(mark);
        count(mark, 1, scalar);
        remember(anchor, 1);
        end_node(false, scalar);
    }

    void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool map) {
        begin_node(mark);
        if (documents_ == 1 && frames_.empty()) root_is_map_ = map;
        std::string path = child_path({});
        if (static_cast<int>(frames_.size()) >= max_bench_file_depth)
            cross(mark, std::move(path), nested_too_deep());
        count(mark, 1, {});
        if (anchor != 0) remember(anchor, 0);  // open: an alias to it now is inside it
        frames_.push_back(
            {.map = map, .path = std::move(path), .values_before = values_ - 1, .anchor = anchor});
    }

    void close() {
        if (frames_.empty()) return;
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        remember(frame.anchor, values_ - frame.values_before);
        end_node(true);
    }

    int documents_ = 0;
    int last_line_ = 1;
    YAML::Mark document_start_;
    bool root_is_map_ = false;
    std::size_t values_ = 0;
    // The values each anchor of the document stands for, by its number; 0
    // while its node is still open.
    std::vector<std::size_t> anchors_;
    std::vector<Frame> frames_;
};

}  // namespace

std::optional<BoundFault> document_bound_fault(std::string_view text) {
    if (text.size() > max_bench_file_bytes) {
        const auto line = std::count(text.begin(), text.begin() + max_bench_file_bytes, '\n') + 1;
        return BoundFault{static_cast<int>(line), "",
                          "the file is larger than 1 MiB (a bench file has at most " +
                              std::to_string(max_bench_file_bytes) + " bytes)"};
    }
    // The YAML reader would take a NUL for the end of the text, or give a
    // syntax error of some other character.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const auto line = std::count(before.begin(), before.end(), '\n') + 1;
        const std::size_t line_start = before.rfind('\n');
        const std::size_t column =
            nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
        return BoundFault{static_cast<int>(line), "",
                          "a NUL byte at column " + std::to_string(column) +
                              ": a bench file is text, with no NUL in it"};
    }
    // yaml-cpp keeps every token of nested flow lists queued until the
    // outermost is resolved, some 150 bytes a bracket, before any event
    // reaches the walk: a file of brackets would take a hundred times its
    // size. So brackets are counted first, quotes or not: far more open at
    // once than any bench nests can only be nesting too deep.
    int open_brackets = 0;
    int line = 1;
    for (const char c : text) {
        if (c == '\n') ++line;
        if (c == '[' || c == '{') ++open_brackets;
        if ((c == ']' || c == '}') && open_brackets > 0) --open_brackets;
        if (open_brackets > max_open_brackets) return BoundFault{line, "", nested_too_deep()};
    }
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    BoundsWalk walk;
    try {
        // Two documents and no more: at a stray flow indicator yaml-cpp can
        // report empty documents without end.
        if (parser.HandleNextDocument(walk)) parser.HandleNextDocument(walk);
    } catch (const Crossed& crossed) {
        return crossed.fault;
    } catch (const Done&) {
    } catch (const YAML::Exception&) {
        // A syntax error: the reader reports it with its own message.
    } catch (const std::bad_alloc&) {
        return BoundFault{walk.last_line(), "", "out of memory reading the value at this line"};
    }
    return std::nullopt;
}

}  // namespace benchrig
