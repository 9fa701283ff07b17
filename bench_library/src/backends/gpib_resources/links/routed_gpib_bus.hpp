// The GPIB bus of real instruments: each address a script uses is routed
// to where its instrument is, through the link its resource string's
// transport makes (transport_table.hpp). Each link has a lock of its own,
// under which its transfers are made, so that instruments on different
// links are reached at once; the routes are not changed once built, so
// they are read without a lock.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_ROUTED_GPIB_BUS_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_ROUTED_GPIB_BUS_HPP

#include <array>
#include <memory>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "bench/gpib_bus.hpp"
#include "os/fork_safe_mutex.hpp"

namespace benchrig::gpib_resources {

struct Route {
    std::unique_ptr<InstrumentLink> link{};
    // The lock every transfer on `link` is made under (GpibBus::transfer_lock):
    // one for each link, shared by the routes whose links share a controller
    // or a board.
    std::shared_ptr<ForkSafeMutex> lock{};
    std::string input_terminator = "\n";
    std::string description{};  // for the debug lines: "TCPIP::192.0.2.10::5025::SOCKET"
};

class RoutedGpibBus final : public GpibBus {
  public:
    using Routes = std::array<Route, BENCHRIG_GPIB_MAX_ADDRESS + 1>;
    explicit RoutedGpibBus(Routes routes) : routes_(std::move(routes)) {}

    // A message goes out ending in the instrument's input terminator, which
    // is put on unless the message ends in it already; an empty one sends
    // nothing and only makes sure the instrument can be reached.
    GpibTransfer write(int address, std::string_view message) override;
    GpibTransfer read(int address, std::size_t max_bytes, int timeout_ms) override;
    // Each within the GPIB timeout, through the instrument's link.
    GpibTransfer serial_poll(int address) override;
    GpibTransfer device_clear(int address) override;
    // The lock of the instrument's link; none at an address without an
    // instrument, which answers at once.
    ForkSafeMutex* transfer_lock(int address) override {
        const Route& route = routes_.at(static_cast<std::size_t>(address));
        return route.link ? route.lock.get() : nullptr;
    }
    // The connections are the parent's: the child closes its copies and
    // gets a bus of its own, which connects at its first call (whether a
    // transfer was cut off by the fork or not: bench/gpib_bus.hpp).
    bool keep_after_fork(bool) noexcept override {
        for (Route& route : routes_) {
            if (route.link) route.link->close_after_fork();
        }
        return false;
    }

  private:
    // `call(link, timeout_ms)` on the route of `address`, with where it went.
    template <typename Call>
    GpibTransfer through_link(int address, Call call);

    Routes routes_;
};

}  // namespace benchrig::gpib_resources

#endif
