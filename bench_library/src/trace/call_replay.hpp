// A recorded call trace played back in place of the bench: each call is
// checked against the next recorded one and gets its recorded answer.
#ifndef BENCHRIG_CALL_REPLAY_HPP
#define BENCHRIG_CALL_REPLAY_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "trace/trace_line.hpp"

namespace benchrig {

class CallReplay {
  public:
    // The trace `text`, named `source` in diagnostics. A text that is no
    // whole trace leaves the replay broken from the start, with the reason
    // in load_failure().
    CallReplay(std::string source, std::string_view text);

    // The trace in the file at `path`; a file that cannot be read leaves
    // the replay broken.
    static CallReplay from_file(const std::string& path);

    // Why the trace could not be loaded; empty when it was.
    const std::string& load_failure() const { return load_failure_; }

    struct Answer {
        // The recorded call to answer with; null once the replay is broken.
        const CallRecord* recorded = nullptr;
        // What to tell the user, once: set on the call that broke the replay.
        std::string diagnostic;
    };

    // Checks `actual` (its call and arguments) against the next recorded
    // call. A call that does not match, or comes after the trace's end,
    // breaks the replay for good.
    Answer next(const CallRecord& actual);

  private:
    void load(std::string_view text);

    struct Entry {
        std::size_t line;
        CallRecord record;
    };

    std::string source_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;
    std::size_t end_line_ = 0;  // the line after the last one
    bool broken_ = false;
    std::string load_failure_;
};

}  // namespace benchrig

#endif
