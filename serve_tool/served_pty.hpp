// A pseudo-terminal that a service serves on, standing in for a serial
// device: its master side is the service's, its path (and a symbolic link
// to it, when asked for) the client's. The terminal starts raw, so that
// bytes pass as they are whatever a client leaves unset, and the service
// holds its other side open too, so that a client may close it and open it
// again without the service reading an end. The link goes with the object.
#ifndef BENCHRIG_SERVE_SERVED_PTY_HPP
#define BENCHRIG_SERVE_SERVED_PTY_HPP

#include <string>
#include <string_view>

#include "os/unique_fd.hpp"

namespace benchrig::serve {

class ServedPty {
  public:
    // Throws std::runtime_error, its text starting with `who`, when the pty
    // cannot be made or `link` exists as anything but a symbolic link.
    ServedPty(std::string_view who, std::string link);
    ~ServedPty();
    ServedPty(const ServedPty&) = delete;
    ServedPty& operator=(const ServedPty&) = delete;

    // The served side: reads what the client writes, and tcgetattr on it
    // gives the line settings the client made.
    int master() const { return master_.get(); }
    // "/dev/pts/7".
    const std::string& path() const { return path_; }
    // Lets any client open the terminal again (TIOCNXCL): a client's
    // exclusive hold (TIOCEXCL) is the terminal's, so it outlasts the client
    // while the service holds the terminal's other side open.
    void let_others_open() const;

  private:
    std::string link_;
    UniqueFd master_;
    UniqueFd held_;
    std::string path_;
};

}  // namespace benchrig::serve

#endif
