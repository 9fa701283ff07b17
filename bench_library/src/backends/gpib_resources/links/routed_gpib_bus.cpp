#include "backends/gpib_resources/links/routed_gpib_bus.hpp"

#include "bench/settings.hpp"

namespace benchrig::gpib_resources {

namespace {

int gpib_timeout_ms() { return library_settings().gpib_timeout_ms.load(std::memory_order_relaxed); }

}  // namespace

template <typename Call>
GpibTransfer RoutedGpibBus::through_link(int address, Call call) {
    Route& route = routes_.at(static_cast<std::size_t>(address));
    if (!route.link) return no_instrument_transfer();
    GpibTransfer transfer = call(*route.link);
    // Where the transfer went is for the debug line alone: a copy of it on
    // every transfer would cost an allocation each.
    if (library_settings().gpib_debug.load(std::memory_order_relaxed))
        transfer.route = route.description;
    return transfer;
}

GpibTransfer RoutedGpibBus::write(int address, std::string_view message) {
    return through_link(address, [&](InstrumentLink& link) {
        const std::string& terminator = routes_[static_cast<std::size_t>(address)].input_terminator;
        GpibTransfer transfer;
        if (message.empty() || message.ends_with(terminator)) {
            transfer = link.write(message, gpib_timeout_ms());
        } else {
            std::string terminated(message);
            terminated += terminator;
            transfer = link.write(terminated, gpib_timeout_ms());
        }
        // The caller sent `message`: the terminator is the bus's own.
        if (transfer.result >= 0) transfer.result = static_cast<int>(message.size());
        return transfer;
    });
}

GpibTransfer RoutedGpibBus::read(int address, std::size_t max_bytes, int timeout_ms) {
    return through_link(address,
                        [&](InstrumentLink& link) { return link.read(max_bytes, timeout_ms); });
}

GpibTransfer RoutedGpibBus::serial_poll(int address) {
    return through_link(address,
                        [](InstrumentLink& link) { return link.serial_poll(gpib_timeout_ms()); });
}

GpibTransfer RoutedGpibBus::device_clear(int address) {
    return through_link(address,
                        [](InstrumentLink& link) { return link.device_clear(gpib_timeout_ms()); });
}

}  // namespace benchrig::gpib_resources
