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

// The microseconds left of `deadline`, 0 once it has passed.
long long left_us(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline.when() -
                                                                            Deadline::clock::now());
    return std::max<long long>(left.count(), 0);
}

// The bytes a transfer moved, as ibcnt gives them, within what it was asked.
std::size_t moved(long count, std::size_t asked) {
    return static_cast<std::size_t>(std::clamp<long>(count, 0, static_cast<long>(asked)));
}

// What one call gave, as the calling thread's.
struct Outcome {
    int status = 0;
    int error = 0;   // when status has ERR
    long count = 0;  // the bytes moved, or for EDVR its errno
    bool failed() const { return (status & api::status_error) != 0; }
};

Outcome outcome_of(const api::Library& gpib) {
    Outcome o;
    o.status = gpib.ThreadIbsta();
    if (o.failed()) o.error = gpib.ThreadIberr();
    o.count = gpib.ThreadIbcntl();
    return o;
}

}  // namespace

LinuxGpibInstrument::LinuxGpibInstrument(std::shared_ptr<LinuxGpibBoard> board, GpibAddress address,
                                         LinkSetup setup)
    : board_(std::move(board)),
      address_(address),
      setup_(std::move(setup)),
      notice_(setup_.where) {}

std::optional<GpibTransfer> LinuxGpibInstrument::ready(Deadline deadline) {
    if (descriptor_.is_open()) return std::nullopt;
    const int t_value = api::t_value_at_least(left_us(deadline));
    LinuxGpibBoard::Opened opened = board_->open(descriptor_, address_, t_value);
    if (opened.failed) return std::move(opened.failed);
    gpib_ = opened.library;
    t_value_ = t_value;
    received_.clear();
    received_end_ = false;
    owed_ = false;
    return std::nullopt;
}

std::optional<GpibTransfer> LinuxGpibInstrument::timed(Step step, Deadline deadline) {
    const int t_value = api::t_value_at_least(left_us(deadline));
    if (t_value == t_value_) return std::nullopt;
    gpib_->ibtmo(descriptor_.ud(), t_value);
    const Outcome o = outcome_of(*gpib_);
    if (o.failed()) return failed(step, "ibtmo", o.error, o.count);
    t_value_ = t_value;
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

GpibTransfer LinuxGpibInstrument::write(std::string_view message, int timeout_ms) {
    std::lock_guard use(descriptor_.in_use());
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failure = ready(deadline)) return *failure;
    // A new message ends the reply that was being read.
    received_.clear();
    received_end_ = false;
    if (owed_) {
        if (auto failure = timed(Step::write, deadline)) return *failure;
        gpib_->ibclr(descriptor_.ud());
        const Outcome o = outcome_of(*gpib_);
        if (o.failed()) return failed(Step::write, "ibclr", o.error, o.count, timeout_ms);
        owed_ = false;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (auto failure = timed(Step::write, deadline)) return *failure;
        const std::size_t asked = message.size() - sent;
        gpib_->ibwrt(descriptor_.ud(), message.data() + sent, static_cast<long>(asked));
        const Outcome o = outcome_of(*gpib_);
        if (!o.failed()) {
            sent = message.size();
            break;
        }
        if (o.error != api::EABO) return failed(Step::write, "ibwrt", o.error, o.count, timeout_ms);
        // Part of the message may be out: the instrument is cleared before the next.
        sent += moved(o.count, asked);
        owed_ = true;
        if (deadline.passed()) return failed(Step::write, "ibwrt", o.error, o.count, timeout_ms);
    }
    owed_ = false;
    notice_.working(Step::write);
    board_->working(Step::write);
    GpibTransfer transfer;
    transfer.result = static_cast<int>(message.size());
    return transfer;
}

GpibTransfer LinuxGpibInstrument::read(std::size_t max_bytes, int timeout_ms) {
    std::lock_guard use(descriptor_.in_use());
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    if (auto failure = ready(deadline)) return *failure;
    const std::string& terminator = setup_.output_terminator;
    bool looked = false;
    while (true) {
        std::optional<FramedReply> reply =
            take_reply(received_, terminator, max_bytes, received_end_);
        // A message of EOI alone is an empty reply.
        if (!reply && received_end_ && received_.empty()) reply = FramedReply{};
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
        if (looked && deadline.passed()) {
            owed_ = true;
            return timed_out_read();
        }
        looked = true;
        if (auto failure = timed(Step::read, deadline)) return *failure;
        // Enough to tell a reply longer than a read takes (take_reply).
        const std::size_t at = received_.size();
        const std::size_t asked = max_bytes + terminator.size() - at;
        received_.resize(at + asked);
        gpib_->ibrd(descriptor_.ud(), received_.data() + at, static_cast<long>(asked));
        const Outcome o = outcome_of(*gpib_);
        if (o.failed() && o.error != api::EABO) {
            received_.resize(at);
            return failed(Step::read, "ibrd", o.error, o.count, timeout_ms);
        }
        // EABO is the timeout (or a signal): what came of the reply stays.
        received_.resize(at + moved(o.count, asked));
        if (!o.failed()) received_end_ = (o.status & api::status_end) != 0;
    }
}

}  // namespace benchrig::gpib_resources
