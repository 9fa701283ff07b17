// Where the call trace goes: a file, truncated when it is opened, or stderr.
#ifndef BENCHRIG_CALL_TRACE_HPP
#define BENCHRIG_CALL_TRACE_HPP

#include <mutex>
#include <string>
#include <string_view>

namespace benchrig {

class CallTrace {
  public:
    // Opens `destination` ("stderr", or a file path) and writes the trace
    // header there. When it cannot be opened the trace writes nothing and
    // open_failure() says why.
    explicit CallTrace(const std::string& destination);
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& open_failure() const { return open_failure_; }

    // Writes `line` and a line end with one write under the trace's lock,
    // so that lines of concurrent calls never mix.
    void write_line(std::string_view line);

  private:
    void write_whole(std::string_view text);

    int fd_ = -1;
    bool owns_fd_ = false;
    std::string open_failure_;
    std::mutex mutex_;
};

}  // namespace benchrig

#endif
