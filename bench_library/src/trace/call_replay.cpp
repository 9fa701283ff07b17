#include "trace/call_replay.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace benchrig {

namespace {

std::string located(std::string_view source, std::size_t line) {
    return std::string(source) + ":" + std::to_string(line);
}

}  // namespace

CallReplay::CallReplay(std::string source, std::string_view text) : source_(std::move(source)) {
    load(text);
}

void CallReplay::load(std::string_view text) {
    std::size_t line_number = 0;
    auto fail = [&](std::string_view why) -> void {
        load_failure_ = "benchrig: replay " + located(source_, line_number) + ": " +
                        std::string(why) + "; every call fails\n";
        broken_ = true;
        entries_.clear();
    };
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        // The trace writes whole lines, so a last line without its line end
        // was cut short.
        if (end == std::string_view::npos) return fail("the line is cut short (no line end)");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line_number == 1) {
            if (line != trace_header)
                return fail("not a trace: the first line is not \"" + std::string(trace_header) +
                            "\"");
            continue;
        }
        // Blank lines and comments are for people annotating a trace.
        if (line.empty() || line.front() == '#') continue;
        ParsedLine parsed = parse_trace_line(line);
        if (!parsed.record) return fail(parsed.error);
        entries_.push_back({line_number, std::move(*parsed.record)});
    }
    if (line_number == 0) {
        line_number = 1;
        return fail("the file is empty");
    }
    end_line_ = line_number + 1;
}

CallReplay CallReplay::from_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int error = errno;
        CallReplay replay(path, "");
        replay.load_failure_ = "benchrig: replay " + path + ": cannot read it (" +
                               std::strerror(error) + "); every call fails\n";
        return replay;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return CallReplay(path, text);
}

CallReplay::Answer CallReplay::next(const CallRecord& actual) {
    if (broken_) return {};
    const std::string actual_text = "  actual:   " + call_text(actual) + "\n";
    if (next_ == entries_.size()) {
        broken_ = true;
        return {nullptr, "benchrig: replay " + located(source_, end_line_) +
                             ": a call after the end of the trace; every later call fails\n" +
                             "  expected: the end of the trace\n" + actual_text};
    }
    const Entry& entry = entries_[next_];
    if (entry.record.call != actual.call || entry.record.arguments != actual.arguments) {
        broken_ = true;
        return {nullptr, "benchrig: replay " + located(source_, entry.line) +
                             ": the call does not match the trace; every later call fails\n" +
                             "  expected: " + call_text(entry.record) + "\n" + actual_text};
    }
    ++next_;
    return {&entry.record, {}};
}

}  // namespace benchrig
