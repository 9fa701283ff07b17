#include "served_fuse.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace benchrig::serve {

ServedFuse::ServedFuse(std::string_view who, const std::string& directory, std::string_view name,
                       std::string_view options, const fuse_lowlevel_ops& operations,
                       void* user_data)
    : stop_(::eventfd(0, EFD_CLOEXEC)) {
    const std::string prefix(who);
    if (!stop_) throw std::runtime_error(prefix + ": cannot make an eventfd");
    // Options as on a command line: the mount is named for what it is, and
    // fusermount3 unmounts it if this process dies without doing so.
    const std::string all = "fsname=" + std::string(name) + ",subtype=benchrig,auto_unmount" +
                            (options.empty() ? "" : "," + std::string(options));
    std::vector<const char*> argv{"benchrig-serve", "-o", all.c_str()};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
    session_ = fuse_session_new(&args, &operations, sizeof(fuse_lowlevel_ops), user_data);
    fuse_opt_free_args(&args);
    if (session_ == nullptr) throw std::runtime_error(prefix + ": cannot start a FUSE session");
    if (fuse_session_mount(session_, directory.c_str()) != 0) {
        fuse_session_destroy(session_);
        throw std::runtime_error(prefix + ": cannot mount a FUSE file system on " + directory +
                                 " (is /dev/fuse there, and fusermount3?)");
    }
}

void ServedFuse::start() {
    thread_ = std::thread([this] { serve(); });
}

void ServedFuse::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

ServedFuse::~ServedFuse() {
    stop();
    fuse_session_unmount(session_);
    fuse_session_destroy(session_);
}

void ServedFuse::serve() {
    fuse_buf buffer{};
    pollfd waits[2] = {{fuse_session_fd(session_), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    while (!fuse_session_exited(session_)) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].revents != 0) break;
        if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        const int received = fuse_session_receive_buf(session_, &buffer);
        if (received == -EINTR || received == -EAGAIN) continue;
        if (received <= 0) break;
        fuse_session_process_buf(session_, &buffer);
    }
    std::free(buffer.mem);
}

}  // namespace benchrig::serve
