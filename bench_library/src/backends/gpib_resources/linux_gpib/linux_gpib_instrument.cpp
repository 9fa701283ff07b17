#include "backends/gpib_resources/linux_gpib/linux_gpib_instrument.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "backends/gpib_resources/links/reply_framing.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_api.hpp"
#include "backends/gpib_resources/linux_gpib/linux_gpib_errors.hpp"

namespace benchrig::gpib_resources {

namespace {

namespace api = linux_gpib;

// The time a transfer has, its timeout, for each wait of it. The first wait
// is all of it; a T-value is never shorter than the time it waits for, so
// a wait that ends at its T-value (TIMO) has used the time up, and the
// clock is read only for a transfer that may wait more than once: one
// longer than T1000s, and one of two calls (ibclr, then ibwrt). Without the
// clock, a wait that ended early (EABO without TIMO: a signal) ends the
// transfer too, as timed out: no transfer outlasts its timeout but by the
// rounding of its T-value.
class TimeLeft {
  public:
    explicit TimeLeft(int timeout_ms)
        : timeout_ms_(std::max(timeout_ms, 0)), whole_us_(timeout_ms_ * 1000LL) {
        if (whole_us_ > api::t_value_us[api::longest_t_value]) keep();
    }
    // Reads the clock from now on: called before the first wait.
    void keep() {
        if (clocked_) return;
        deadline_ = Deadline::after_ms(timeout_ms_);
        clocked_ = true;
    }
    // What the next wait may last, in microseconds; 0 once it is up.
    long long us() const {
        if (clocked_) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline_.when() - Deadline::clock::now());
            return std::max<long long>(left.count(), 0);
        }
        return waited_ ? 0 : whole_us_;
    }
    // A wait has been made.
    void waited() { waited_ = true; }

  private:
    int timeout_ms_;
    long long whole_us_;
    bool clocked_ = false;
    Deadline deadline_ = Deadline::at({});
    bool waited_ = false;
};

// The bytes a transfer moved, as ibcnt gives them, within what it was asked.
std::size_t moved(long count, std::size_t asked) {
    return static_cast<std::size_t>(std::clamp<long>(count, 0, static_cast<long>(asked)));
}

// What one call gave, as the calling thread's: its status, which each call
// returns (the ibsta linux-gpib keeps for the thread), and, when asked or
// when it failed, its count and error.
struct Outcome {
    int status = 0;
    int error = 0;   // when status has ERR
    long count = 0;  // the bytes moved, or for EDVR its errno
    bool failed() const { return (status & api::status_error) != 0; }
};

Outcome outcome_of(const api::Library& gpib, int status, bool counted = false) {
    Outcome o;
    o.status = status;
    if (o.failed()) o.error = gpib.ThreadIberr();
    if (counted || o.failed()) o.count = gpib.ThreadIbcntl();
    return o;
}

}  // namespace

LinuxGpibInstrument::LinuxGpibInstrument(std::shared_ptr<LinuxGpibBoard> board, GpibAddress address,
                                         LinkSetup setup)
    : board_(std::move(board)),
      address_(address),
      setup_(std::move(setup)),
      notice_(setup_.where) {}

std::optional<GpibTransfer> LinuxGpibInstrument::ready(long long left_us) {
    if (descriptor_.is_open()) return std::nullopt;
    const int t_value = api::t_value_at_least(left_us);
    LinuxGpibBoard::Opened opened = board_->open(descriptor_, address_, t_value);
    if (opened.failed) return std::move(opened.failed);
    gpib_ = opened.library;
    t_value_ = t_value;
    poll_t_value_ = 0;
    received_.clear();
    received_end_ = false;
    owed_ = false;
    return std::nullopt;
}

std::optional<GpibTransfer> LinuxGpibInstrument::timed(Step step, long long left_us) {
    if (api::is_t_value_of(t_value_, left_us)) return std::nullopt;
    const int t_value = api::t_value_at_least(left_us);
    const Outcome o = outcome_of(*gpib_, gpib_->ibtmo(descriptor_.ud(), t_value));
    if (o.failed()) return failed(step, "ibtmo", o.error, o.count);
    t_value_ = t_value;
    return std::nullopt;
}

std::optional<GpibTransfer> LinuxGpibInstrument::poll_timed(long long left_us) {
    if (api::is_t_value_of(poll_t_value_, left_us)) return std::nullopt;
    const int t_value = api::t_value_at_least(left_us);
    const Outcome o = outcome_of(
        *gpib_, gpib_->ibconfig(descriptor_.ud(), api::config_serial_poll_timeout, t_value));
    if (o.failed()) return failed(Step::read, "ibconfig", o.error, o.count);
    poll_t_value_ = t_value;
    return std::nullopt;
}

std::optional<GpibTransfer> LinuxGpibInstrument::clear(Step step, long long left_us,
                                                       int timeout_ms) {
    if (auto failure = timed(step, left_us)) return *failure;
    const Outcome o = outcome_of(*gpib_, gpib_->ibclr(descriptor_.ud()));
    if (o.failed()) return failed(step, "ibclr", o.error, o.count, timeout_ms);
    received_.clear();
    received_end_ = false;
    owed_ = false;
    return std::nullopt;
}

GpibTransfer LinuxGpibInstrument::failed(Step step, std::string_view call, int error, long count,
                                         int timeout_ms) {
    const api::ErrorMeaning meaning = api::meaning_of(error);
    const int board_index = board_->resource().board_index;
    std::string cause;
    if (error == api::ENOL) {
        // Nobody took the bytes: the instrument is off, unplugged or elsewhere.
        step = Step::connect;
        cause = "nothing listens at address " + named(address_) + " of linux-gpib board " +
                std::to_string(board_index) + " (" + std::string(call) + " failed with ENOL)";
    } else if (error == api::EABO && call == "ibrsp") {
        cause = "the instrument gave no status byte within " + std::to_string(timeout_ms) +
                " ms (ibrsp failed with EABO)";
    } else if (error == api::EABO && call != "ibrd") {
        cause = "the instrument took no " +
                std::string(call == "ibclr" ? "device clear" : "message") + " within " +
                std::to_string(timeout_ms) + " ms (" + std::string(call) + " failed with EABO)";
    } else {
        cause = api::failure_text(call, error, count, board_index);
    }
    if (error == api::EARG) {
        // linux-gpib holds it for no descriptor: the next call opens another.
        descriptor_.forget();
        cause += "; the instrument's descriptor is opened again at the next call";
    }
    if (meaning.whose == api::Whose::board)
        return board_->fault(step, meaning.result, std::move(cause));
    return notice_.fault(step, meaning.result, std::move(cause));
}

// The descriptor's lock, held by a call in a process that releases its
// descriptors at its exit, and only there: a lock on every call would cost
// the process that does not.
std::unique_lock<ForkSafeMutex> LinuxGpibInstrument::using_descriptor() {
    std::unique_lock<ForkSafeMutex> use(descriptor_.in_use(), std::defer_lock);
    if (linux_gpib::Descriptor::released_at_exit()) use.lock();
    return use;
}

GpibTransfer LinuxGpibInstrument::write(std::string_view message, int timeout_ms) {
    const auto use = using_descriptor();
    TimeLeft time(timeout_ms);
    if (auto failure = ready(time.us())) return *failure;
    // A new message ends the reply that was being read.
    received_.clear();
    received_end_ = false;
    if (owed_) {
        // The message gets what the clear leaves of the time.
        time.keep();
        if (auto failure = clear(Step::write, time.us(), timeout_ms)) return *failure;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (auto failure = timed(Step::write, time.us())) return *failure;
        const std::size_t asked = message.size() - sent;
        const Outcome o = outcome_of(*gpib_, gpib_->ibwrt(descriptor_.ud(), message.data() + sent,
                                                          static_cast<long>(asked)));
        time.waited();
        if (!o.failed()) break;
        if (o.error != api::EABO) return failed(Step::write, "ibwrt", o.error, o.count, timeout_ms);
        // Part of the message may be out: the instrument is cleared before the next.
        sent += moved(o.count, asked);
        owed_ = true;
        if (time.us() == 0) return failed(Step::write, "ibwrt", o.error, o.count, timeout_ms);
    }
    owed_ = false;
    notice_.working(Step::write);
    board_->working(Step::write);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer LinuxGpibInstrument::read(std::size_t max_bytes, int timeout_ms) {
    const auto use = using_descriptor();
    TimeLeft time(timeout_ms);
    if (auto failure = ready(time.us())) return *failure;
    const std::string& terminator = setup_.output_terminator;
    bool looked = false;
    while (true) {
        std::optional<FramedReply> reply;
        if (!received_.empty()) {
            reply = take_reply(received_, terminator, max_bytes, received_end_);
        } else if (received_end_) {
            // A message of EOI alone is an empty reply.
            reply = FramedReply{};
        }
        if (reply) {
            // Short of the reply's end, the instrument still holds the rest.
            owed_ = !received_end_;
            if (received_.empty()) received_end_ = false;
            notice_.working(Step::read);
            board_->working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<int>(reply->bytes.size());
            transfer.data = std::move(reply->bytes);
            return transfer;
        }
        // Checked whatever arrives, so that a reply that keeps coming in
        // pieces does not hold the read past its deadline.
        const long long left = time.us();
        if (looked && left == 0) {
            owed_ = true;
            return timed_out_read();
        }
        looked = true;
        if (auto failure = timed(Step::read, left)) return *failure;
        time.waited();
        // Enough to tell a reply longer than a read takes (take_reply), read
        // into a buffer kept at its size, so that no read clears it first.
        const std::size_t asked = max_bytes + terminator.size() - received_.size();
        if (buffer_.size() < asked) buffer_.resize(asked);
        const Outcome o = outcome_of(
            *gpib_, gpib_->ibrd(descriptor_.ud(), buffer_.data(), static_cast<long>(asked)), true);
        if (o.failed() && o.error != api::EABO)
            return failed(Step::read, "ibrd", o.error, o.count, timeout_ms);
        // EABO is the timeout (or a signal): what came of the reply stays.
        received_.append(buffer_.data(), moved(o.count, asked));
        if (!o.failed()) received_end_ = (o.status & api::status_end) != 0;
    }
}

GpibTransfer LinuxGpibInstrument::serial_poll(int timeout_ms) {
    const auto use = using_descriptor();
    TimeLeft time(timeout_ms);
    if (auto failure = ready(time.us())) return *failure;
    while (true) {
        if (auto failure = poll_timed(time.us())) return *failure;
        char status = 0;
        const Outcome o = outcome_of(*gpib_, gpib_->ibrsp(descriptor_.ud(), &status));
        time.waited();
        if (!o.failed()) {
            notice_.working(Step::read);
            board_->working(Step::read);
            GpibTransfer transfer;
            transfer.result = static_cast<unsigned char>(status);
            return transfer;
        }
        // A poll longer than T1000s polls again for what is left of it.
        if (o.error != api::EABO || time.us() == 0)
            return failed(Step::read, "ibrsp", o.error, o.count, timeout_ms);
    }
}

GpibTransfer LinuxGpibInstrument::device_clear(int timeout_ms) {
    const auto use = using_descriptor();
    TimeLeft time(timeout_ms);
    if (auto failure = ready(time.us())) return *failure;
    if (auto failure = clear(Step::write, time.us(), timeout_ms)) return *failure;
    notice_.working(Step::write);
    board_->working(Step::write);
    return GpibTransfer{};
}

}  // namespace benchrig::gpib_resources
