// The jtag probe (opt-in: detection touches the hardware, starting OpenOCD
// or claiming a parallel-port cable): the chain behind the adapter that a
// bench file names (--jtag FILE, its `backends.jtag`), read by the chain
// detection benchrig-bench --detect runs, and written as the `jtag` section
// --detect prints. Detection runs in a child process, so that the probe's
// deadline holds whatever the adapter does: past it the child is stopped,
// the engines it started (OpenOCD, in a process group of its own) killed as
// the library kills them at its exit, and then the child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assembly/chain_detection.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/detected_chain_text.hpp"
#include "discovery.hpp"
#include "os/unique_fd.hpp"

namespace benchrig::discovery {

namespace {

// The child's end: detection on `bench`, sent down `to` as a line "runs"
// or "fails", then the devices found, then --detect's text.
[[noreturn]] void detect_in_child(const BenchModel& bench, int to) {
    const ChainDetection detection = detect_chain(bench);
    const std::string message = std::string(detection.runs() ? "runs\n" : "fails\n") +
                                std::to_string(detection.chain.devices.size()) + "\n" +
                                detected_chain_text(detection);
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::write(to, message.data() + sent, message.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::_exit(sent == message.size() ? 0 : 1);
}

// Kills `child` and the process groups of its children, as the library
// ends its engines at exit: stopped first, so that it starts none after.
void kill_with_engines(pid_t child) {
    ::kill(child, SIGSTOP);
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const std::size_t after = line.rfind(") ");
        if (after == std::string::npos) continue;
        std::istringstream fields(line.substr(after + 2));
        std::string state;
        long parent = 0;
        if (!(fields >> state >> parent) || parent != child) continue;
        const pid_t engine = static_cast<pid_t>(std::stol(name));
        ::kill(-engine, SIGKILL);
        ::kill(engine, SIGKILL);
    }
    ::kill(child, SIGKILL);
}

// What the child sent before `deadline`; nothing when it sent nothing
// whole. The child is gone either way.
std::optional<std::string> detected_by_child(const BenchModel& bench, Deadline deadline,
                                             std::string& failure) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure = "cannot make a pipe";
        return std::nullopt;
    }
    UniqueFd from(fds[0]), to(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        failure = "cannot fork";
        return std::nullopt;
    }
    if (pid == 0) {
        from.reset();
        detect_in_child(bench, to.get());
    }
    to.reset();
    std::string text;
    bool ended = false;
    while (!ended) {
        const int left = deadline.remaining_ms();
        if (left <= 0) break;
        pollfd p{from.get(), POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    if (!ended) kill_with_engines(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        failure = "detection did not end within the probe's deadline";
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "detection ended without its chain";
        return std::nullopt;
    }
    return text;
}

}  // namespace

void probe_jtag(const Options& options, Deadline deadline, Discovered& found, KindRun& run) {
    const std::string& adapter = *options.jtag_adapter;
    ParsedBench parsed = load_bench_file(adapter);
    if (!parsed.model) {
        run.summary = "no chain: " + adapter + " does not load";
        for (const BenchDiagnostic& d : parsed.diagnostics) run.notes.push_back(d.text());
        return;
    }
    BenchModel& bench = *parsed.model;
    if (!bench.has(Family::jtag)) {
        run.summary = "no chain: " + adapter + " has no JTAG family";
        return;
    }
    // The BSDL files matched are named by their folders as the file writes
    // them; written where the file found is, a relative folder is another.
    for (BsdlFolder& folder : bench.jtag.bsdl_path) {
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(folder.path, error);
        if (!error) folder.written = where.lexically_normal().string();
    }
    std::string failure;
    const std::optional<std::string> sent = detected_by_child(bench, deadline, failure);
    const BackendChoice& choice = bench.backend(Family::jtag);
    if (!sent) {
        run.summary = "no chain through " + choice.name + ": " + failure;
        return;
    }
    const std::size_t first = sent->find('\n'), second = sent->find('\n', first + 1);
    FoundChain chain;
    chain.adapter = adapter;
    chain.backend = choice;
    chain.runs = sent->substr(0, first) == "runs";
    chain.devices = std::stoul(sent->substr(first + 1, second - first - 1));
    chain.text = sent->substr(second + 1);
    run.summary = (chain.runs ? "a chain of " : "no chain placed, ") +
                  std::to_string(chain.devices) + " device" + (chain.devices == 1 ? "" : "s") +
                  (chain.runs ? " through " : " read through ") + choice.name;
    if (!chain.runs) {
        const std::size_t cause = chain.text.find("# ");
        run.notes.push_back(chain.text.substr(cause + 2, chain.text.find('\n', cause) - cause - 2));
    }
    found.chain = std::move(chain);
}

}  // namespace benchrig::discovery
