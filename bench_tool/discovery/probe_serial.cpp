// The serial probe (opt-in: what is on a serial line may take any bytes as
// a command): Prologix GPIB-USB controllers on the serial lines named, or
// on every USB serial line (/dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id),
// each asked `++ver`; the controllers that answer are scanned by the
// prologix probe after it. A pty is probed only when named.
#include <algorithm>
#include <filesystem>

#include "discovery.hpp"
#include "identify.hpp"
#include "os/byte_stream.hpp"

namespace benchrig::discovery {

namespace {

// The USB serial lines there are, each once (by-id's links name the same
// devices as ttyUSBn).
std::vector<std::string> usb_serial_lines() {
    std::vector<std::string> lines;
    std::error_code error;
    std::vector<std::string> seen;
    const auto add = [&](const std::filesystem::path& path) {
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        if (error) return;
        if (std::find(seen.begin(), seen.end(), real.string()) != seen.end()) return;
        seen.push_back(real.string());
        lines.push_back(path.string());
    };
    for (std::filesystem::directory_iterator it("/dev/serial/by-id", error), end;
         !error && it != end; it.increment(error))
        add(it->path());
    error.clear();
    std::vector<std::filesystem::path> ttys;
    for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) ttys.push_back(it->path());
    }
    std::sort(ttys.begin(), ttys.end());
    for (const auto& t : ttys) add(t);
    return lines;
}

}  // namespace

void probe_serial(const Options& options, Deadline deadline, Discovered& found, KindRun& run) {
    std::vector<std::string> lines = options.serial_lines;
    if (options.serial_all) {
        for (std::string& line : usb_serial_lines()) {
            if (std::find(lines.begin(), lines.end(), line) == lines.end())
                lines.push_back(std::move(line));
        }
    }
    std::size_t controllers = 0;
    for (const std::string& line : lines) {
        const int timeout = bounded_timeout(options.identity_timeout_ms, deadline);
        if (timeout <= 0) {
            run.notes.push_back(line + ": not asked, the probe's deadline had passed");
            continue;
        }
        Opened opened = open_serial(line);
        if (!opened.cause.empty()) {
            run.notes.push_back(opened.cause);
            continue;
        }
        const Deadline asked = Deadline::after_ms(timeout);
        std::string reply;
        StreamResult result = opened.stream.send_all("++ver\n", asked);
        while (result.status == StreamStatus::ok && reply.find('\n') == std::string::npos &&
               reply.size() < 256)
            result = opened.stream.receive_some(reply, asked);
        const std::string version = reply.substr(0, reply.find_first_of("\r\n"));
        if (version.find("Prologix") == std::string::npos) {
            run.notes.push_back(line + ": no Prologix controller answered ++ver" +
                                (version.empty() ? " within " + std::to_string(timeout) + " ms"
                                                 : " (it said \"" + version + "\")"));
            continue;
        }
        ++controllers;
        found.serial_controllers.push_back({"PRLGX-ASRL::" + line + "::INTFC", version});
    }
    run.summary = std::to_string(lines.size()) + " line" + (lines.size() == 1 ? "" : "s") +
                  " asked, " + std::to_string(controllers) + " Prologix controller" +
                  (controllers == 1 ? "" : "s");
}

}  // namespace benchrig::discovery
