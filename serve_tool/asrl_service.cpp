#include "asrl_service.hpp"

#include <filesystem>
#include <list>
#include <stdexcept>
#include <thread>

#include "served_gpib.hpp"
#include "served_pty.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

namespace {

// What one message may hold before it is taken as it stands, so that a
// client that never sends a terminator cannot fill the server's memory.
constexpr std::size_t max_message = 1u << 20;

void serve_line(Served& served, const Placement& instrument, const Channel& channel) {
    const std::string& terminator = instrument.model.input_terminator;
    // The line's host is one client of the served bus.
    GpibClient client(served);
    std::string received;
    while (channel.receive(received)) {
        while (true) {
            const std::size_t end = received.find(terminator);
            if (end == std::string::npos && received.size() < max_message) break;
            const std::size_t taken =
                end == std::string::npos ? received.size() : end + terminator.size();
            const std::string message = received.substr(0, taken);
            received.erase(0, taken);
            if (auto reply = client.answer(instrument.address, message, *channel.stop)) {
                if (!channel.send(*reply)) return;
            }
        }
    }
}

struct Line {
    Line(const Placement& served_instrument, const std::string& link)
        : instrument(&served_instrument), pty("--asrl", link) {}
    const Placement* instrument;
    ServedPty pty;
    std::thread thread{};
};

class AsrlLines final : public AsrlService {
  public:
    AsrlLines(Served& served, const std::filesystem::path& directory) {
        for (const Placement& instrument : served.model.instruments) {
            const std::string& name = instrument.name;
            if (name.empty() || name.find('/') != std::string::npos || name == "..")
                throw std::runtime_error("--asrl: instrument name '" + name +
                                         "' cannot name a file");
            Line& line = lines_.emplace_back(instrument, (directory / name).string());
            line.thread = std::thread([this, &served, &line] {
                serve_line(served, *line.instrument, Channel{line.pty.master(), false, &stop_});
            });
        }
    }
    ~AsrlLines() override {
        stop_.request();
        for (Line& line : lines_) {
            if (line.thread.joinable()) line.thread.join();
        }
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
