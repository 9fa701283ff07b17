#include "backends/gpib_resources/links/routed_gpib_bus.hpp"

#include "bench/settings.hpp"

namespace benchrig::gpib_resources {

namespace {

// Where the transfer went is for the debug line alone: a copy of it on every
// transfer would cost an allocation each.
void routed(GpibTransfer& transfer, const Route& route) {
    if (library_settings().gpib_debug.load(std::memory_order_relaxed))
        transfer.route = route.description;
}

}  // namespace

GpibTransfer RoutedGpibBus::write(int address, std::string_view message) {
    Route& route = routes_.at(static_cast<std::size_t>(address));
    if (!route.link) return no_instrument_transfer();
    const int timeout_ms = library_settings().gpib_timeout_ms.load(std::memory_order_relaxed);
    GpibTransfer transfer;
    if (message.empty() || message.ends_with(route.input_terminator)) {
        transfer = route.link->write(message, timeout_ms);
    } else {
        std::string terminated(message);
        terminated += route.input_terminator;
        transfer = route.link->write(terminated, timeout_ms);
    }
    // The caller sent `message`: the terminator is the bus's own.
    if (transfer.result >= 0) transfer.result = static_cast<int>(message.size());
    routed(transfer, route);
    return transfer;
}

GpibTransfer RoutedGpibBus::read(int address, std::size_t max_bytes, int timeout_ms) {
    Route& route = routes_.at(static_cast<std::size_t>(address));
    if (!route.link) return no_instrument_transfer();
    GpibTransfer transfer = route.link->read(max_bytes, timeout_ms);
    routed(transfer, route);
    return transfer;
}

}  // namespace benchrig::gpib_resources
