// The serial probe (opt-in: what is on a serial line may take any bytes as
// a command): the serial lines named, or every USB serial line
// (/dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id), each asked *IDN? as a
// serial instrument (ASRL, through the library's serial transport, at the
// line settings it opens with), and, when nothing answers, `++ver` for a
// Prologix GPIB-USB controller, which the prologix probe after it scans. A
// pty is probed only when named.
#include <algorithm>
#include <filesystem>

#include "discovery.hpp"
#include "identify.hpp"
#include "os/byte_stream.hpp"
#include "os/serial_line.hpp"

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
    std::size_t controllers = 0, instruments = 0;
    for (const std::string& line : lines) {
        const int timeout = bounded_timeout(options.identity_timeout_ms, deadline);
        if (timeout <= 0) {
            run.notes.push_back(line + ": not asked, the probe's deadline had passed");
            continue;
        }
        Finding f;
        f.kind = "serial";
        f.resource = "ASRL" + line + "::INSTR";
        f.where = "the serial line " + line + ", asked *IDN?";
        const Identified got = identify_at(f.resource, timeout);
        if (!got.identity.empty()) {
            f.identity = got.identity;
            found.findings.push_back(std::move(f));
            ++instruments;
            continue;
        }
        // As the Prologix transport opens a GPIB-USB controller's line.
        Opened opened = open_serial(line, SerialLine{.baud_rate = 115200}, LineOpen::shared);
        if (!opened.cause.empty()) {
            run.notes.push_back(opened.cause);
            continue;
        }
        const int version_ms = bounded_timeout(timeout, deadline);
        if (version_ms <= 0) {
            run.notes.push_back(line +
                                ": no *IDN? reply; not asked ++ver, the probe's deadline "
                                "had passed");
            continue;
        }
        const Deadline asked = Deadline::after_ms(version_ms);
        std::string reply;
        StreamResult result = opened.stream.send_all("++ver\n", asked);
        while (result.status == StreamStatus::ok && reply.find('\n') == std::string::npos &&
               reply.size() < 256)
            result = opened.stream.receive_some(reply, asked);
        const std::string version = reply.substr(0, reply.find_first_of("\r\n"));
        if (version.find("Prologix") == std::string::npos) {
            run.notes.push_back(line + ": no Prologix controller answered ++ver" +
                                (version.empty() ? " within " + std::to_string(version_ms) + " ms"
                                                 : " (it said \"" + version + "\")"));
            continue;
        }
        ++controllers;
        found.serial_controllers.push_back({"PRLGX-ASRL::" + line + "::INTFC", version});
    }
    run.summary = std::to_string(lines.size()) + " line" + (lines.size() == 1 ? "" : "s") +
                  " asked, " + std::to_string(instruments) + " instrument" +
                  (instruments == 1 ? "" : "s") + ", " + std::to_string(controllers) +
                  " Prologix controller" + (controllers == 1 ? "" : "s");
}

}  // namespace benchrig::discovery
