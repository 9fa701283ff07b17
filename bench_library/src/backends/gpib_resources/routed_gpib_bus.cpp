#include "backends/gpib_resources/routed_gpib_bus.hpp"

#include "bench/settings.hpp"

namespace benchrig::gpib_resources {

namespace {

// An address the bench file places no instrument at: nothing is there to
// wait on, so the timeout the contract gives is left to the caller, which
// waits it out with the bus unlocked, as for the simulation.
GpibTransfer unrouted() {
    GpibTransfer transfer;
    transfer.result = BENCHRIG_E_NO_LISTENER;
    transfer.timeout_owed = true;
    transfer.timeout_reason = "no instrument";
    return transfer;
}

}  // namespace

GpibTransfer RoutedGpibBus::write(int address, std::string_view message) {
    Route& route = routes_.at(static_cast<std::size_t>(address));
    if (!route.link) return unrouted();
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
    transfer.route = route.description;
    return transfer;
}

GpibTransfer RoutedGpibBus::read(int address, std::size_t max_bytes, int timeout_ms) {
    Route& route = routes_.at(static_cast<std::size_t>(address));
    if (!route.link) return unrouted();
    GpibTransfer transfer = route.link->read(max_bytes, timeout_ms);
    transfer.route = route.description;
    return transfer;
}

}  // namespace benchrig::gpib_resources
