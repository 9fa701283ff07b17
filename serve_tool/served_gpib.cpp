#include "served_gpib.hpp"

#include <algorithm>
#include <limits>

#include "bench/gpib_bus.hpp"
#include "bench/settings.hpp"
#include "os/deadline.hpp"
#include "protocols/program_message.hpp"

namespace benchrig::serve {

namespace {

using Clock = std::chrono::steady_clock;

// A whole reply in one read: as much as the library's links take in one.
constexpr std::size_t whole = 1u << 20;
// A simulated read that takes a reply whenever it is due.
constexpr int no_timeout = std::numeric_limits<int>::max();
// A read of a real instrument is made in reads of at most this long, each
// after the last gave up (which a link takes as going on waiting for the
// same reply), so that a server asked to stop does not wait out a client's
// long timeout first.
constexpr int read_slice_ms = 200;
// The status byte's message-available bit.
constexpr int mav = 0x10;

std::string terminated(const Served& served, int address, std::string bytes) {
    if (const Placement* placement = served_instrument(served, address))
        bytes += placement->model.output_terminator;
    return bytes;
}

// How long a real instrument's reply is waited for when no client's own
// timeout says (benchrig-serve --gpib-timeout).
int gpib_timeout_ms() { return library_settings().gpib_timeout_ms.load(std::memory_order_relaxed); }

}  // namespace

const Placement* served_instrument(const Served& served, int address) {
    for (const Placement& placement : served.model.instruments) {
        if (placement.address == address) return &placement;
    }
    return nullptr;
}

// The served bus while its lock is held, with who owns the replies its
// instruments hold. What it knows of them differs by back end (the header
// says how): `look_` is the simulation's look at queued replies, null on a
// real bus (and on a bench without a GPIB bus, served as a bus without
// instruments).
class GpibClient::Bus {
  public:
    explicit Bus(Served& served)
        : served_(served), locked_(served.bench.lock_gpib()), look_(locked_.backend.served()) {}

    GpibBus* operator->() { return &locked_.backend; }
    // Whether the bus tells when an instrument holds a reply.
    bool knows_replies() const { return look_ != nullptr; }

    // The instrument at `address` holds nothing of a client other than
    // `client`: another's reply is taken off into that client's queue (and
    // dropped when that client has gone).
    void keep_for(GpibClient& client, int address) {
        const auto owner = owners().find(address);
        if (owner == owners().end() || owner->second.client == &client) return;
        GpibClient* other = owner->second.client;
        if (look_ != nullptr) {
            while (look_->has_reply(address) && take_for(other, address, no_timeout)) {
            }
        } else if (owner->second.unread_query) {
            take_for(other, address, gpib_timeout_ms());
        }
        owners().erase(owner);
    }

    // `client`'s read of the instrument at `address`, within `timeout_ms`;
    // on a real bus in slices, ending early when `stop` is raised.
    GpibTransfer read(int address, int timeout_ms, const Stop& stop) {
        if (look_ != nullptr) return locked_.backend.read(address, whole, timeout_ms);
        const Deadline deadline = Deadline::after_ms(timeout_ms);
        while (true) {
            GpibTransfer read = locked_.backend.read(
                address, whole, std::min(deadline.remaining_ms(), read_slice_ms));
            if (read.result != BENCHRIG_E_TIMEOUT || deadline.passed() || !stop.sleep_ms(0))
                return read;
        }
    }

    // After `client`'s message reached the instrument at `address`.
    void wrote(GpibClient& client, int address, std::string_view message, bool taken) {
        if (look_ != nullptr) return note_held(client, address);
        owners()[address] = {&client, taken && ieee488::holds_query(message)};
    }

    // After `client` read the instrument at `address` itself: on a real bus
    // the reply it was owed is no longer waited for by another client.
    void read_by(GpibClient& client, int address) {
        if (look_ != nullptr) return note_held(client, address);
        const auto owner = owners().find(address);
        if (owner != owners().end() && owner->second.client == &client)
            owner->second.unread_query = false;
    }

    // Whether `client` may read the instrument at `address` itself. On the
    // simulation any client may (the instrument says -420 when it holds
    // nothing); on a real bus only the client that wrote to it last, since
    // what it sends answers that client's message.
    bool may_read(const GpibClient& client, int address) const {
        return look_ != nullptr || owns(client, address);
    }

    // Whether what the instrument at `address` holds, or still owes, is
    // `client`'s.
    bool owns(const GpibClient& client, int address) const {
        const auto owner = served_.gpib_reply_owners.find(address);
        return owner != served_.gpib_reply_owners.end() && owner->second.client == &client;
    }

    // After a device clear by `client` of the instrument at `address`
    // whose result was `cleared`.
    void cleared(GpibClient& client, int address, const GpibTransfer& cleared) {
        if (look_ != nullptr) return note_held(client, address);
        const auto owner = owners().find(address);
        // A way without a device clear: the reply still owed is read and
        // dropped, so that it never reaches a later read.
        if (cleared.result == BENCHRIG_E_NOT_IMPLEMENTED && owner != owners().end() &&
            owner->second.unread_query)
            locked_.backend.read(address, whole, gpib_timeout_ms());
        owners()[address] = {&client, false};
    }

    // The replies of `client` the instruments hold are dropped. One a real
    // instrument still owes is left owed to no client: the next client to
    // come to it has it read and dropped first, so that a client leaving
    // (or a server stopping) never waits for it.
    void drop_replies_of(GpibClient& client) {
        for (auto it = owners().begin(); it != owners().end();) {
            if (it->second.client != &client) {
                ++it;
                continue;
            }
            if (look_ == nullptr && it->second.unread_query) {
                it->second.client = nullptr;
                ++it;
                continue;
            }
            while (look_ != nullptr && look_->has_reply(it->first)) {
                if (locked_.backend.read(it->first, whole, no_timeout).result < 0) break;
            }
            it = owners().erase(it);
        }
    }

  private:
    std::map<int, GpibReplyOwner>& owners() { return served_.gpib_reply_owners; }

    // One reply taken off the instrument at `address` into `client`'s
    // queue (dropped when `client` is null); false when none came.
    bool take_for(GpibClient* client, int address, int timeout_ms) {
        GpibTransfer read = locked_.backend.read(address, whole, timeout_ms);
        if (read.result < 0) return false;
        if (client == nullptr) return true;
        client->set_aside_[address].push_back(
            {terminated(served_, address, std::move(read.data)),
             Clock::now() + std::chrono::milliseconds(read.wait_owed_ms)});
        return true;
    }

    // On the simulation: what the instrument at `address` holds now is
    // `client`'s, if it holds anything.
    void note_held(GpibClient& client, int address) {
        if (look_->has_reply(address))
            owners()[address] = {&client, false};
        else
            owners().erase(address);
    }

    Served& served_;
    LockedFamily<GpibBus> locked_;
    ServedGpibBus* look_;
};

GpibClient::~GpibClient() {
    Bus bus(served_);
    bus.drop_replies_of(*this);
}

int GpibClient::until_ready(const Reply& reply) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(reply.ready - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void GpibClient::listen(int address, std::string_view message) {
    Bus bus(served_);
    bus.keep_for(*this, address);
    // A message drops this client's unread replies, as the instrument drops
    // one it still holds; an empty transfer carries no message.
    if (!message.empty()) set_aside_.erase(address);
    const GpibTransfer written = bus->write(address, message);
    bus.wrote(*this, address, message, written.result >= 0);
}

std::optional<std::string> GpibClient::talk(int address, int timeout_ms, const Stop& stop) {
    std::optional<Reply> mine;
    GpibTransfer read;
    {
        Bus bus(served_);
        const auto aside = set_aside_.find(address);
        if (aside == set_aside_.end() && !bus.may_read(*this, address)) {
            read.timeout_owed = true;  // nothing there is this client's
        } else if (aside == set_aside_.end()) {
            bus.keep_for(*this, address);
            read = bus.read(address, timeout_ms, stop);
            bus.read_by(*this, address);
        } else if (until_ready(aside->second.front()) > timeout_ms) {
            read.timeout_owed = true;  // not ready in time: it stays for a later read
        } else {
            mine = std::move(aside->second.front());
            aside->second.pop_front();
            if (aside->second.empty()) set_aside_.erase(aside);
        }
    }
    if (mine) {
        if (!stop.sleep_ms(until_ready(*mine))) return std::nullopt;
        return std::move(mine->bytes);
    }
    if (read.timeout_owed) {
        stop.sleep_ms(timeout_ms);
        return std::nullopt;
    }
    if (read.result < 0) return std::nullopt;
    if (!stop.sleep_ms(read.wait_owed_ms)) return std::nullopt;
    return terminated(served_, address, std::move(read.data));
}

std::optional<std::string> GpibClient::answer(int address, std::string_view message,
                                              const Stop& stop) {
    GpibTransfer read;
    {
        // The write and the read of its reply in one step: the reply goes
        // out unasked, so it is never left on the instrument.
        Bus bus(served_);
        bus.keep_for(*this, address);
        const GpibTransfer written = bus->write(address, message);
        const bool replies = bus.knows_replies()
                                 ? written.reply_waiting
                                 : written.result >= 0 && ieee488::holds_query(message);
        bus.wrote(*this, address, message, written.result >= 0);
        if (!replies) return std::nullopt;
        read = bus.read(address, bus.knows_replies() ? no_timeout : gpib_timeout_ms(), stop);
        bus.read_by(*this, address);
    }
    if (read.result < 0) return std::nullopt;
    if (!stop.sleep_ms(read.wait_owed_ms)) return std::nullopt;
    return terminated(served_, address, std::move(read.data));
}

GpibTransfer GpibClient::poll(int address) {
    Bus bus(served_);
    GpibTransfer polled = bus->serial_poll(address);
    if (polled.result < 0) return polled;
    const auto aside = set_aside_.find(address);
    const bool mine_ready = aside != set_aside_.end() && until_ready(aside->second.front()) == 0;
    const bool held_mine = bus.owns(*this, address) && (polled.result & mav) != 0;
    polled.result = (polled.result & ~mav) | (mine_ready || held_mine ? mav : 0);
    return polled;
}

GpibTransfer GpibClient::clear(int address) {
    Bus bus(served_);
    bus.keep_for(*this, address);
    set_aside_.erase(address);
    GpibTransfer cleared = bus->device_clear(address);
    bus.cleared(*this, address, cleared);
    return cleared;
}

void serve_terminated_messages(Served& served, const Placement& instrument,
                               const Channel& channel) {
    const std::string& terminator = instrument.model.input_terminator;
    GpibClient client(served);
    std::string received;
    while (channel.receive(received)) {
        while (true) {
            const std::size_t end = received.find(terminator);
            if (end == std::string::npos && received.size() < max_served_message) break;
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

}  // namespace benchrig::serve
