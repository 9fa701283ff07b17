#include "served_gpib.hpp"

#include <limits>

namespace benchrig::serve {

namespace {

// A whole reply in one read: the served side has no reply buffer to fill.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max() / 2;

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

void listen(Served& served, int address, std::string_view message) {
    auto bus = served.bench.lock_gpib();
    bus.backend.write(address, message);
}

std::optional<std::string> talk(Served& served, int address, int timeout_ms, const Stop& stop) {
    GpibTransfer read;
    {
        auto bus = served.bench.lock_gpib();
        read = bus.backend.read(address, whole, timeout_ms);
    }
    if (read.timeout_owed) {
        stop.sleep_ms(timeout_ms);
        return std::nullopt;
    }
    if (read.result < 0) return std::nullopt;
    if (!stop.sleep_ms(read.wait_owed_ms)) return std::nullopt;
    return terminated(served, address, std::move(read.data));
}

std::optional<std::string> answer(Served& served, int address, std::string_view message,
                                  const Stop& stop) {
    GpibTransfer read;
    {
        // The write and the read of its reply in one step, so that no other
        // client's message comes between them and discards the reply.
        auto bus = served.bench.lock_gpib();
        const GpibTransfer written = bus.backend.write(address, message);
        if (!written.reply_waiting) return std::nullopt;
        read = bus.backend.read(address, whole, std::numeric_limits<int>::max());
    }
    if (read.result < 0) return std::nullopt;
    if (!stop.sleep_ms(read.wait_owed_ms)) return std::nullopt;
    return terminated(served, address, std::move(read.data));
}

}  // namespace benchrig::serve
