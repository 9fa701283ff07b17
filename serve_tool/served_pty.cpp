#include "served_pty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "os/system_cause.hpp"

namespace benchrig::serve {

ServedPty::ServedPty(std::string_view who, std::string link) {
    const std::string prefix(who);
    master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
        throw std::runtime_error(prefix + ": cannot make a pty: " + system_cause(errno));
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0)
        throw std::runtime_error(prefix + ": no name for the pty: " + system_cause(errno));
    path_ = name;
    held_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios raw{};
    if (!held_ || ::tcgetattr(held_.get(), &raw) != 0)
        throw std::runtime_error(prefix + ": cannot open " + path_ + ": " + system_cause(errno));
    ::cfmakeraw(&raw);
    ::tcsetattr(held_.get(), TCSANOW, &raw);
    if (link.empty()) return;
    // Replaces only a symbolic link (one left by an earlier run), never a file.
    struct stat existing {};
    if (::lstat(link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode))
            throw std::runtime_error(prefix + ": " + link + " exists and is no symbolic link");
        ::unlink(link.c_str());
    }
    if (::symlink(path_.c_str(), link.c_str()) != 0)
        throw std::runtime_error(prefix + ": cannot make " + link + ": " + system_cause(errno));
    link_ = std::move(link);
}

void ServedPty::let_others_open() const { ::ioctl(held_.get(), TIOCNXCL); }

ServedPty::~ServedPty() {
    if (!link_.empty()) ::unlink(link_.c_str());
}

}  // namespace benchrig::serve
