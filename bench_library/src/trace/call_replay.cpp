#include "trace/call_replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "trace/replaying_processes.hpp"

namespace benchrig {

namespace {

std::string located(std::string_view source, std::size_t line) {
    return std::string(source) + ":" + std::to_string(line);
}

std::string every_call_fails(std::string_view source, std::string_view why) {
    return "benchrig: replay " + std::string(source) + ": " + std::string(why) +
           "; every call fails\n";
}

// Why a trace is refused, said alike whether its text or its file is read.
std::string too_long() {
    return "longer than " + std::to_string(max_replay_bytes >> 20) +
           " MiB, the longest trace a replay reads";
}

std::string not_a_trace() {
    return "not a trace: the first line is not \"" + std::string(trace_header) + "\"";
}

std::string cannot_read(int error) {
    return "cannot read it (" + std::string(std::strerror(error)) + ")";
}

// The first line a trace must start with, and its line end.
bool starts_as_trace(std::string_view text) {
    return text.starts_with(std::string(trace_header) + "\n");
}

// Could still start as a trace, when more of it comes.
bool may_start_as_trace(std::string_view text) {
    const std::string first_line = std::string(trace_header) + "\n";
    return std::string_view(first_line).starts_with(text);
}

}  // namespace

CallReplay::CallReplay(std::string source, std::string_view text) : source_(std::move(source)) {
    load(text);
}

CallReplay CallReplay::refused(std::string source, std::string message) {
    CallReplay replay(std::move(source));
    replay.broken_ = true;
    replay.load_failure_ = std::move(message);
    return replay;
}

void CallReplay::load(std::string_view text) {
    std::size_t line_number = 0;
    auto fail = [&](std::string_view why) -> void {
        load_failure_ = every_call_fails(located(source_, line_number), why);
        broken_ = true;
        entries_.clear();
        text_.clear();
    };
    if (text.size() > max_replay_bytes) {
        load_failure_ = every_call_fails(source_, too_long());
        broken_ = true;
        return;
    }
    text_.assign(text);
    std::string_view rest = text_;
    while (!rest.empty()) {
        ++line_number;
        const std::size_t end = rest.find('\n');
        // The trace writes whole lines, so a last line without its line end
        // was cut short.
        if (end == std::string_view::npos) return fail("the line is cut short (no line end)");
        const std::string_view line = rest.substr(0, end);
        const std::size_t offset = static_cast<std::size_t>(line.data() - text_.data());
        rest.remove_prefix(end + 1);
        if (line_number == 1) {
            if (line != trace_header) return fail(not_a_trace());
            continue;
        }
        // Blank lines and comments are for people annotating a trace.
        if (line.empty() || line.front() == '#') continue;
        // Every line is checked now, so that a bad one is found before the
        // first call; each is read again when its turn comes.
        const ParsedLine parsed = parse_trace_line(line);
        if (!parsed.record) return fail(parsed.error);
        entries_.push_back(
            {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(line_number)});
    }
    if (line_number == 0) {
        line_number = 1;
        return fail("the file is empty");
    }
    end_line_ = line_number + 1;
}

CallReplay CallReplay::from_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refused(path, every_call_fails(path, cannot_read(errno)));
    // Closed on every way out but the last, where it stays open for the
    // process's life and keeps the mark that this process replays the file.
    struct Descriptor {
        int fd;
        bool kept = false;
        ~Descriptor() {
            if (!kept) ::close(fd);
        }
    } file{fd};
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        return refused(path, every_call_fails(path, cannot_read(EISDIR)));
    if (const auto ancestor = replaying_ancestor(fd)) {
        return refused(path, every_call_fails(
                                 path, "this process (" + std::to_string(::getpid()) +
                                           ") was started by process " + std::to_string(*ancestor) +
                                           ", which replays that trace: it holds that process's "
                                           "calls, not these"));
    }
    std::string text;
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refused(path, every_call_fails(path, cannot_read(errno)));
        if (got == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        // A file that does not start as a trace is refused from its first
        // bytes, and one that does is read no further than a trace may be,
        // so that a device that never ends is not read for ever.
        if (!may_start_as_trace(text) && !starts_as_trace(text))
            return refused(path, every_call_fails(located(path, 1), not_a_trace()));
        if (text.size() > max_replay_bytes)
            return refused(path, every_call_fails(path, too_long()));
    }
    CallReplay replay(path, text);
    if (replay.load_failure_.empty()) {
        mark_replayed_by_this_process(fd);
        file.kept = true;
    }
    return replay;
}

CallReplay::Answer CallReplay::next(const CallRecord& actual) {
    if (broken_) return {};
    if (next_ == entries_.size()) {
        broken_ = true;
        return {nullptr, "benchrig: replay " + located(source_, end_line_) +
                             ": a call after the end of the trace; every later call fails\n" +
                             "  expected: the end of the trace\n" +
                             "  actual:   " + reported_call(actual, nullptr) + "\n"};
    }
    const Entry& entry = entries_[next_];
    const std::string_view rest = std::string_view(text_).substr(entry.offset);
    // Checked when the trace was loaded, so it reads again.
    current_ = std::move(*parse_trace_line(rest.substr(0, rest.find('\n'))).record);
    if (current_.call != actual.call || current_.arguments != actual.arguments) {
        broken_ = true;
        return {nullptr, "benchrig: replay " + located(source_, entry.line) +
                             ": the call does not match the trace; every later call fails\n" +
                             "  expected: " + reported_call(current_, &actual) + "\n" +
                             "  actual:   " + reported_call(actual, &current_) + "\n"};
    }
    ++next_;
    return {&current_, {}};
}

}  // namespace benchrig
