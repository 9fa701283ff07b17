// OpenOCD's Tcl RPC: a command ends with byte 0x1a, and so does its reply.
// OpenOCD hands errors back as ordinary reply text, so every command is
// wrapped in a catch that marks the reply as a result or an error. Every
// wait ends by the call's deadline, however the peer sends, and a reply is
// kept up to a bound: a peer that sends without ending its reply (not an
// OpenOCD, or one gone wrong) costs neither time nor memory past those.
#ifndef BENCHRIG_BACKENDS_OPENOCD_TCL_RPC_CLIENT_HPP
#define BENCHRIG_BACKENDS_OPENOCD_TCL_RPC_CLIENT_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backends/openocd/call_clock.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::openocd {

// The longest reply taken: far more than the library's commands get back
// (a DR scan of a 65536-cell boundary register is 16 kB of hex).
inline constexpr std::size_t max_reply_bytes = std::size_t{1} << 20;

struct RpcReply {
    enum class Status {
        result,   // the command ran: `text` is its result
        error,    // the command failed: `text` is OpenOCD's message
        closed,   // OpenOCD closed the connection (it exited or aborted)
        timeout,  // no whole reply before the deadline
        failed,   // the connection failed, or the reply was too long: `text` says how
    };
    Status status = Status::failed;
    std::string text{};

    bool ran() const { return status == Status::result; }
    // The connection can carry no further command.
    bool lost() const { return status != Status::result && status != Status::error; }
};

class TclRpcClient {
  public:
    // Connects to HOST:PORT over TCP, waiting until `deadline`; nothing,
    // with the reason in `why`, when it cannot.
    static std::optional<TclRpcClient> connect(const std::string& host, int port,
                                               Clock::time_point deadline, std::string& why);

    // Runs `command` (one or several Tcl commands) and gives the result of
    // the last, waiting until `deadline` at most.
    RpcReply call(std::string_view command, Clock::time_point deadline);

    // In a child forked from the process that connected: closes the
    // child's copy of the socket, sending nothing; the parent's stays up.
    void close_after_fork() noexcept { fd_.reset(); }

  private:
    explicit TclRpcClient(UniqueFd fd) : fd_(std::move(fd)) {}
    // Waits for the socket to be ready for `events`; false at the deadline.
    bool wait(short events, Clock::time_point deadline) const;

    UniqueFd fd_;
    std::string request_;  // kept between calls, so a scan allocates nothing new
    std::string reply_;
};

}  // namespace benchrig::openocd

#endif
