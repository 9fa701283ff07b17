// A FUSE file system mounted on a directory and served from a thread of
// its own until the object goes: the session, its mount and a loop that
// also waits on a stop event, so that the service stops without a signal.
// Replies may come from other threads (a call that waits is answered by
// whoever finishes it).
#ifndef BENCHRIG_SERVE_SERVED_FUSE_HPP
#define BENCHRIG_SERVE_SERVED_FUSE_HPP

#define FUSE_USE_VERSION 35

#include <fuse_lowlevel.h>

#include <string>
#include <string_view>
#include <thread>

#include "os/unique_fd.hpp"

namespace benchrig::serve {

class ServedFuse {
  public:
    // Mounts `operations` (with `user_data` as the session's) on
    // `directory`, named `name` in the mount table, with `options` added
    // ("default_permissions"); throws std::runtime_error, its text starting
    // with `who`, when it cannot.
    ServedFuse(std::string_view who, const std::string& directory, std::string_view name,
               std::string_view options, const fuse_lowlevel_ops& operations, void* user_data);
    // Stops the loop and unmounts, lazily: a client still holding a file
    // keeps the mount until it closes it, and gets ENOTCONN meanwhile.
    ~ServedFuse();
    ServedFuse(const ServedFuse&) = delete;
    ServedFuse& operator=(const ServedFuse&) = delete;

    // Starts serving; called once the user data is ready for calls.
    void start();
    // Stops the loop; calls under way may still reply.
    void stop();

  private:
    void serve();

    fuse_session* session_ = nullptr;
    UniqueFd stop_;
    std::thread thread_;
};

}  // namespace benchrig::serve

#endif
