#include "backends/gpib_resources/asrl/asrl_instrument.hpp"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "backends/gpib_resources/links/reply_framing.hpp"

namespace benchrig::gpib_resources {

namespace {

// What a message takes of bytes that came unasked, or of a late reply,
// before it goes on: more is not an instrument's reply but a peer that
// does not stop.
constexpr std::size_t max_stale_bytes = 1u << 16;

// The group that may open `path`: its own, unless that is root's or
// unknown; Debian's serial devices are the dialout group's.
std::string device_group(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_gid != 0) {
        std::vector<char> buffer(4096);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr)
            return found->gr_name;
    }
    return "dialout";
}

// Why the line at `path` could not be opened, and what to do about it.
std::string open_cause(const Opened& opened, const std::string& path) {
    switch (opened.error) {
        case EACCES:
        case EPERM: {
            const std::string group = device_group(path);
            return opened.cause + "; add the user to the " + group + " group (sudo adduser $USER " +
                   group + ") and log in again";
        }
        case EBUSY:
            return opened.cause + " (another program holds the line)";
        default:
            return opened.cause;
    }
}

}  // namespace

AsrlInstrument::AsrlInstrument(AsrlResource resource, LinkSetup setup)
    : resource_(std::move(resource)), setup_(std::move(setup)), notice_(setup_.where) {}

AsrlInstrument::~AsrlInstrument() { close_serial(stream_); }

std::optional<GpibTransfer> AsrlInstrument::open() {
    if (stream_.is_open()) return std::nullopt;
    Opened opened = open_serial(resource_.device, setup_.serial_line, LineOpen::exclusive);
    if (opened.cause.empty()) {
        stream_ = std::move(opened.stream);
        received_.clear();
        owed_ = false;
        delay_owed_ = false;
        return std::nullopt;
    }
    std::string cause = open_cause(opened, resource_.device);
    if (said_gone_) return FaultNotice::said_already(BENCHRIG_E_UNREACHABLE, std::move(cause));
    return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE, std::move(cause));
}

GpibTransfer AsrlInstrument::gone(const StreamResult& result, std::string_view doing) {
    close_serial(stream_);
    received_.clear();
    owed_ = false;
    std::string cause = result.status == StreamStatus::closed
                            ? "the line went away (" + result.cause + ")"
                            : std::string(doing) + " failed: " + result.cause;
    said_gone_ = true;
    return notice_.fault(Step::connect, BENCHRIG_E_UNREACHABLE, std::move(cause));
}

void AsrlInstrument::working(Step step) {
    said_gone_ = false;
    notice_.working(step);
}

std::optional<GpibTransfer> AsrlInstrument::settle() {
    if (owed_) {
        // The rest of the reply a read gave up on, up to its terminator.
        const Deadline until = Deadline::at(owed_until_);
        while (received_.find(setup_.output_terminator) == std::string::npos &&
               received_.size() < max_stale_bytes && !until.passed()) {
            const StreamResult got = stream_.receive_some(received_, until);
            if (got.status == StreamStatus::timed_out) break;
            if (got.status != StreamStatus::ok) return gone(got, "reading");
        }
    } else {
        // Bytes that came unasked since the last reply: one look, no wait.
        const StreamResult waiting = stream_.take_waiting(received_, max_stale_bytes);
        if (waiting.status != StreamStatus::ok) return gone(waiting, "reading");
        if (received_.empty()) return std::nullopt;
    }
    owed_ = false;
    received_.clear();
    drop_input(stream_);
    return std::nullopt;
}

GpibTransfer AsrlInstrument::write(std::string_view message, int timeout_ms) {
    if (auto failed = open()) return *failed;
    if (auto failed = settle()) return *failed;
    if (!message.empty()) {
        const StreamResult sent = stream_.send_all(message, Deadline::after_ms(timeout_ms));
        if (sent.status == StreamStatus::timed_out) {
            // What flow control held back is dropped: the instrument has at
            // most the start of this message.
            drop_output(stream_);
            std::string cause =
                "the line took no message within " + std::to_string(timeout_ms) + " ms";
            if (setup_.serial_line.flow_control != FlowControl::none)
                cause += " (its flow control held it back)";
            return notice_.fault(Step::write, BENCHRIG_E_TIMEOUT, std::move(cause));
        }
        if (sent.status != StreamStatus::ok) return gone(sent, "writing");
        delay_owed_ = setup_.query_delay_ms > 0;
    }
    working(Step::write);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

void AsrlInstrument::wait_query_delay(int timeout_ms) {
    if (!delay_owed_) return;
    delay_owed_ = false;
    // The message leaves at the line's speed: the delay counts from its
    // last byte's leaving, waited for at most the read's timeout.
    const Deadline sending = Deadline::after_ms(timeout_ms);
    while (bytes_to_send(stream_) > 0 && !sending.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(setup_.query_delay_ms));
}

GpibTransfer AsrlInstrument::read(std::size_t max_bytes, int timeout_ms) {
    if (auto failed = open()) return *failed;
    wait_query_delay(timeout_ms);
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    const auto gave_up = [&] {
        owed_ = true;
        owed_until_ = Deadline::clock::now() + std::chrono::milliseconds(setup_.connect_timeout_ms);
    };
    bool looked = false;
    while (true) {
        if (auto reply = take_reply(received_, setup_.output_terminator, max_bytes)) {
            if (reply->ends_reply)
                owed_ = false;
            else
                gave_up();
            working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        // Checked whatever arrives, so that bytes that keep coming without
        // making a reply do not hold the read past its deadline.
        if (looked && deadline.passed()) {
            gave_up();
            return timed_out_read();
        }
        looked = true;
        const StreamResult got = stream_.receive_some(received_, deadline);
        if (got.status == StreamStatus::timed_out) {
            gave_up();
            return timed_out_read();
        }
        if (got.status != StreamStatus::ok) return gone(got, "reading");
    }
}

}  // namespace benchrig::gpib_resources
