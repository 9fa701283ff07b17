#include "served_gpib.hpp"

#include <algorithm>
#include <limits>

#include "bench/gpib_bus.hpp"

namespace benchrig::serve {

namespace {

using Clock = std::chrono::steady_clock;

// A whole reply in one read: the served side has no reply buffer to fill.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max() / 2;
// A read that takes a reply whenever it is due.
constexpr int no_timeout = std::numeric_limits<int>::max();

std::string terminated(const Served& served, int address, std::string bytes) {
    if (const Placement* placement = served_instrument(served, address))
        bytes += placement->model.output_terminator;
    return bytes;
}

}  // namespace

const Placement* served_instrument(const Served& served, int address) {
    for (const Placement& placement : served.model.instruments) {
        if (placement.address == address) return &placement;
    }
    return nullptr;
}

// The served bus while its lock is held, with who owns the replies its
// instruments hold.
class GpibClient::Bus {
  public:
    explicit Bus(Served& served)
        : served_(served), locked_(served.bench.lock_gpib()), bus_(locked_.backend.served()) {}

    GpibBus* operator->() { return &locked_.backend; }

    // The instrument at `address` holds no reply of a client other than
    // `client`: another's is taken off into that client's queue.
    void keep_for(GpibClient& client, int address) {
        const auto owner = served_.gpib_reply_owners.find(address);
        if (owner == served_.gpib_reply_owners.end() || owner->second == &client) return;
        std::deque<Reply>& queue = owner->second->set_aside_[address];
        while (has_reply(address)) {
            GpibTransfer read = locked_.backend.read(address, whole, no_timeout);
            if (read.result < 0) break;
            queue.push_back({terminated(served_, address, std::move(read.data)),
                             Clock::now() + std::chrono::milliseconds(read.wait_owed_ms)});
        }
        served_.gpib_reply_owners.erase(owner);
    }

    // After `client` reached the instrument at `address`: what it holds now
    // is `client`'s.
    void note_owner(GpibClient& client, int address) {
        if (has_reply(address))
            served_.gpib_reply_owners[address] = &client;
        else
            served_.gpib_reply_owners.erase(address);
    }

    // The replies of `client` the instruments hold are read and dropped.
    void drop_replies_of(GpibClient& client) {
        auto& owners = served_.gpib_reply_owners;
        for (auto it = owners.begin(); it != owners.end();) {
            if (it->second != &client) {
                ++it;
                continue;
            }
            while (has_reply(it->first)) {
                if (locked_.backend.read(it->first, whole, no_timeout).result < 0) break;
            }
            it = owners.erase(it);
        }
    }

  private:
    // Whether the instrument at `address` holds a reply. What is served is
    // the simulation (benchrig_serve.cpp); a bench without a GPIB bus is
    // served as a bus without instruments.
    bool has_reply(int address) const { return bus_ != nullptr && bus_->has_reply(address); }

    Served& served_;
    LockedFamily<GpibBus> locked_;
    ServedGpibBus* bus_;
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
    bus->write(address, message);
    bus.note_owner(*this, address);
}

std::optional<std::string> GpibClient::talk(int address, int timeout_ms, const Stop& stop) {
    std::optional<Reply> mine;
    GpibTransfer read;
    {
        Bus bus(served_);
        const auto aside = set_aside_.find(address);
        if (aside == set_aside_.end()) {
            bus.keep_for(*this, address);
            read = bus->read(address, whole, timeout_ms);
            bus.note_owner(*this, address);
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
        if (written.reply_waiting) read = bus->read(address, whole, no_timeout);
        bus.note_owner(*this, address);
        if (!written.reply_waiting) return std::nullopt;
    }
    if (read.result < 0) return std::nullopt;
    if (!stop.sleep_ms(read.wait_owed_ms)) return std::nullopt;
    return terminated(served_, address, std::move(read.data));
}

}  // namespace benchrig::serve
