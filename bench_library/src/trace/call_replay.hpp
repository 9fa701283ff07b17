// A recorded call trace played back in place of the bench: each call is
// checked against the next recorded one and gets its recorded answer.
#ifndef BENCHRIG_TRACE_CALL_REPLAY_HPP
#define BENCHRIG_TRACE_CALL_REPLAY_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trace/trace_line.hpp"

namespace benchrig {

// The longest trace a replay reads: it holds the whole text while it
// replays. A longer file, or a device that never ends, is refused once this
// much was read.
inline constexpr std::size_t max_replay_bytes = std::size_t{128} << 20;

class CallReplay {
  public:
    // The trace `text`, named `source` in diagnostics. A text that is no
    // whole trace leaves the replay broken from the start, with the reason
    // in load_failure().
    CallReplay(std::string source, std::string_view text);

    // The trace in the file at `path`; a file that cannot be read (missing,
    // a directory, longer than max_replay_bytes, not starting as a trace)
    // leaves the replay broken. So does a file that an ancestor of this
    // process replays: its calls are the ancestor's, not this process's.
    // While it replays, this process marks the file as replayed by it, for
    // its own children to see.
    static CallReplay from_file(const std::string& path);

    // A replay that answers no call, for the reason `message` gives.
    static CallReplay refused(std::string source, std::string message);

    const std::string& source() const { return source_; }

    // Why the trace could not be loaded; empty when it was.
    const std::string& load_failure() const { return load_failure_; }

    struct Answer {
        // The recorded call to answer with, valid until the next call of
        // next(); null once the replay is broken.
        const CallRecord* recorded = nullptr;
        // What to tell the user, once: set on the call that broke the
        // replay. Long strings are shown in part, so it stays short.
        std::string diagnostic;
    };

    // Checks `actual` (its call and arguments) against the next recorded
    // call. A call that does not match, or comes after the trace's end,
    // breaks the replay for good.
    Answer next(const CallRecord& actual);

  private:
    explicit CallReplay(std::string source) : source_(std::move(source)) {}
    void load(std::string_view text);

    // Where a call line starts in text_, and its line number.
    struct Entry {
        std::uint32_t offset;
        std::uint32_t line;
    };

    std::string source_;
    // The trace's text; each call line is read again when its turn comes,
    // so that a long trace takes little more memory than its text.
    std::string text_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    std::size_t end_line_ = 0;  // the line after the last one
    bool broken_ = false;
    std::string load_failure_;
    CallRecord current_;
};

}  // namespace benchrig

#endif
