// --prologix-pty=[LINK]: the served bus behind a Prologix-style GPIB-USB
// controller, which a host sees as a serial device: a pseudo-terminal whose
// path the ready line gives (and LINK, when given, names through a symbolic
// link, made now and removed at the end). The service holds the terminal's
// own side open too, so that a host may close and open it again, finding
// the controller as it left it.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "os/system_cause.hpp"
#include "prologix_gateway.hpp"
#include "service.hpp"

namespace benchrig::serve {

namespace {

class PrologixPty final : public Service {
  public:
    PrologixPty(Served& served, std::string link) : link_(std::move(link)) {
        master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
            throw std::runtime_error("--prologix-pty: cannot make a pty: " + system_cause(errno));
        char name[128];
        if (::ptsname_r(master_.get(), name, sizeof name) != 0)
            throw std::runtime_error("--prologix-pty: no name for the pty: " + system_cause(errno));
        path_ = name;
        held_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios raw{};
        if (!held_ || ::tcgetattr(held_.get(), &raw) != 0)
            throw std::runtime_error("--prologix-pty: cannot open " + path_ + ": " +
                                     system_cause(errno));
        // Bytes pass as they are, whatever the host sets later.
        ::cfmakeraw(&raw);
        ::tcsetattr(held_.get(), TCSANOW, &raw);
        if (!link_.empty()) make_link();
        thread_ = std::thread([this, &served] {
            serve_prologix(served, Channel{master_.get(), false, &stop_});
        });
    }
    ~PrologixPty() override {
        stop_.request();
        thread_.join();
        if (!link_.empty()) ::unlink(link_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    // Replaces only a symbolic link (one left by an earlier run), never a file.
    void make_link() {
        struct stat existing {};
        if (::lstat(link_.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode))
                throw std::runtime_error("--prologix-pty: " + link_ +
                                         " exists and is no symbolic link");
            ::unlink(link_.c_str());
        }
        if (::symlink(path_.c_str(), link_.c_str()) != 0) {
            const std::string why =
                "--prologix-pty: cannot make " + link_ + ": " + system_cause(errno);
            link_.clear();
            throw std::runtime_error(why);
        }
    }

    std::string link_;
    UniqueFd master_;
    UniqueFd held_;
    std::string path_;
    Stop stop_;
    std::thread thread_;
};

std::unique_ptr<Service> start_prologix_pty(Served& served, std::string_view argument,
                                            std::string& ready) {
    auto service = std::make_unique<PrologixPty>(served, std::string(argument));
    ready = "prologix_pty: " + service->path() + ": PRLGX-ASRL::" + service->path() + "::INTFC";
    if (!argument.empty()) ready += " (also " + std::string(argument) + ")";
    return service;
}

}  // namespace

constinit const ServiceRow prologix_pty_service{
    .option = "--prologix-pty",
    .argument = "[LINK]",
    .summary =
        "the GPIB bus behind a Prologix-style GPIB-USB controller on a pty, named on the ready "
        "line (and by the symbolic link LINK when given)",
    .clients = Clients::own,
    .start = start_prologix_pty,
};

}  // namespace benchrig::serve
