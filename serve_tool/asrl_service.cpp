#include "asrl_service.hpp"

#include <poll.h>
#include <sys/inotify.h>

#include <cerrno>
#include <filesystem>
#include <list>
#include <map>
#include <stdexcept>
#include <thread>

#include "os/system_cause.hpp"
#include "os/unique_fd.hpp"
#include "served_gpib.hpp"
#include "served_pty.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

namespace {

// Lets each line go once its client closes it: a client that held the
// line alone (TIOCEXCL, as the library does) would otherwise keep every
// later client out, since the service holds the pty open. The closes are
// seen through inotify on the ptys; any close lets the line go, so a
// second client that opens and closes the line meanwhile ends the first
// one's hold early (a served line is a test's, not a shared port).
class HoldWatch {
  public:
    HoldWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_) throw std::runtime_error("--asrl: cannot watch the ptys: " + system_cause(errno));
    }
    void watch(const ServedPty& pty) {
        const int watch =
            ::inotify_add_watch(fd_.get(), pty.path().c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        if (watch < 0)
            throw std::runtime_error("--asrl: cannot watch " + pty.path() + ": " +
                                     system_cause(errno));
        watched_[watch] = &pty;
    }
    // Serves until `stop` is raised.
    void run(const Stop& stop) {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            pollfd entries[2] = {{fd_.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 && errno != EINTR) return;
            if (entries[1].revents != 0) return;
            const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (const auto found = watched_.find(event->wd); found != watched_.end())
                    found->second->let_others_open();
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    UniqueFd fd_;
    std::map<int, const ServedPty*> watched_;
};

struct Line {
    Line(const Placement& served_instrument, const std::string& link)
        : instrument(&served_instrument), pty("--asrl", link) {}
    const Placement* instrument;
    ServedPty pty;
    std::thread thread{};
};

class AsrlLines final : public AsrlService {
  public:
    // Every line is made before any is served, so that one that cannot be
    // made leaves no thread running.
    AsrlLines(Served& served, const std::filesystem::path& directory) {
        for (const Placement& instrument : served.model.instruments) {
            const std::string& name = instrument.name;
            if (name.empty() || name.find('/') != std::string::npos || name == "..")
                throw std::runtime_error("--asrl: instrument name '" + name +
                                         "' cannot name a file");
            holds_.watch(lines_.emplace_back(instrument, (directory / name).string()).pty);
        }
        for (Line& line : lines_) {
            line.thread = std::thread([this, &served, &line] {
                serve_terminated_messages(served, *line.instrument,
                                          Channel{line.pty.master(), false, &stop_});
            });
        }
        holds_thread_ = std::thread([this] { holds_.run(stop_); });
    }
    ~AsrlLines() override {
        stop_.request();
        for (Line& line : lines_) {
            if (line.thread.joinable()) line.thread.join();
        }
        if (holds_thread_.joinable()) holds_thread_.join();
    }
    int served_side(std::string_view name) const override {
        for (const Line& line : lines_) {
            if (line.instrument->name == name) return line.pty.master();
        }
        return -1;
    }
    const std::list<Line>& lines() const { return lines_; }

  private:
    Stop stop_;
    std::list<Line> lines_;
    HoldWatch holds_;
    std::thread holds_thread_;
};

}  // namespace

std::unique_ptr<AsrlService> start_asrl_lines(Served& served, std::string_view directory,
                                              std::string& ready) {
    if (served.model.instruments.empty())
        throw std::runtime_error("--asrl: the bench has no GPIB instruments to serve");
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(directory, error);
    if (error || !std::filesystem::is_directory(where))
        throw std::runtime_error("--asrl: " + std::string(directory) + " is no directory");
    // The resource names the path, and "::" ends a part of a resource.
    if (where.string().find("::") != std::string::npos)
        throw std::runtime_error("--asrl: a directory whose path holds '::' cannot be named");
    auto service = std::make_unique<AsrlLines>(served, where);
    for (const Line& line : service->lines()) {
        const std::string link = (where / line.instrument->name).string();
        if (!ready.empty()) ready += "\n";
        ready += "asrl: " + line.instrument->name + " (GPIB " +
                 std::to_string(line.instrument->address) + ") on " + line.pty.path() + " as " +
                 link + ": ASRL" + link + "::INSTR";
    }
    return service;
}

constinit const ServiceRow asrl_service{
    .option = "--asrl",
    .argument = "DIR",
    .summary =
        "each GPIB instrument as a serial instrument on a pty of its own, named by the symbolic "
        "link DIR/<name> (ASRL<DIR>/<name>::INSTR)",
    .clients = Clients::own,
    .start = [](Served& served, std::string_view directory, std::string& ready)
        -> std::unique_ptr<Service> { return start_asrl_lines(served, directory, ready); },
};

}  // namespace benchrig::serve
