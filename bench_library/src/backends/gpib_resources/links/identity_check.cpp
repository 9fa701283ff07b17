#include "backends/gpib_resources/links/identity_check.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace benchrig::gpib_resources {

namespace {

// The maker, the model and the serial number; the firmware is not compared.
constexpr std::size_t compared_fields = 3;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The next field of `text` up to a comma, taken off its front.
std::string_view next_field(std::string_view& text) {
    const std::size_t comma = text.find(',');
    const std::string_view field = text.substr(0, comma);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    return trimmed(field);
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool names_same_instrument(std::string_view identity, std::string_view answer) {
    for (std::size_t field = 0; field < compared_fields && !identity.empty(); ++field) {
        const std::string_view wanted = next_field(identity);
        const std::string_view given = next_field(answer);
        if (!wanted.empty() && !same_text(wanted, given)) return false;
    }
    return true;
}

IdentityCheck::IdentityCheck(std::unique_ptr<InstrumentLink> link, std::string identity,
                             LinkSetup setup)
    : link_(std::move(link)),
      identity_(std::move(identity)),
      setup_(std::move(setup)),
      notice_(setup_.where) {}

std::optional<GpibTransfer> IdentityCheck::identified() {
    if (state_ == State::confirmed) return std::nullopt;
    if (state_ == State::refused) {
        GpibTransfer refused;
        refused.result = BENCHRIG_E_NO_LISTENER;
        refused.failure = refusal_;
        return refused;
    }
    const int wait_ms = setup_.connect_timeout_ms;
    const GpibTransfer asked = link_->write("*IDN?" + setup_.input_terminator, wait_ms);
    if (asked.result < 0) return asked;  // the link has said why
    GpibTransfer answer = link_->read(BENCHRIG_GPIB_REPLY_CAPACITY - 1, wait_ms);
    if (answer.result == BENCHRIG_E_TIMEOUT) {
        return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER,
                             "no reply to *IDN? within " + std::to_string(wait_ms) +
                                 " ms, so it cannot be told to be the instrument \"" + identity_ +
                                 "\" the bench file names");
    }
    if (answer.result < 0) return answer;
    if (names_same_instrument(identity_, answer.data)) {
        state_ = State::confirmed;
        return std::nullopt;
    }
    state_ = State::refused;
    refusal_ = "*IDN? answers \"" + answer.data + "\", not the identity \"" + identity_ +
               "\" the bench file gives";
    return notice_.fault(Step::connect, BENCHRIG_E_NO_LISTENER, refusal_, Lasting::for_the_run);
}

GpibTransfer IdentityCheck::write(std::string_view message, int timeout_ms) {
    if (auto refused = identified()) return *refused;
    return link_->write(message, timeout_ms);
}

GpibTransfer IdentityCheck::read(std::size_t max_bytes, int timeout_ms) {
    if (auto refused = identified()) return *refused;
    return link_->read(max_bytes, timeout_ms);
}

GpibTransfer IdentityCheck::serial_poll(int timeout_ms) {
    if (auto refused = identified()) return *refused;
    return link_->serial_poll(timeout_ms);
}

GpibTransfer IdentityCheck::device_clear(int timeout_ms) {
    if (auto refused = identified()) return *refused;
    return link_->device_clear(timeout_ms);
}

}  // namespace benchrig::gpib_resources
