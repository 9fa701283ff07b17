// The GPIB bus of real instruments: each address a script uses is routed
// to where its instrument is, through the link its resource string's
// transport makes (transport_table.hpp).
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_ROUTED_GPIB_BUS_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINKS_ROUTED_GPIB_BUS_HPP

#include <array>
#include <memory>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "backends/gpib_resources/links/instrument_link.hpp"
#include "bench/gpib_bus.hpp"

namespace benchrig::gpib_resources {

struct Route {
    std::unique_ptr<InstrumentLink> link{};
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
    // The connections are the parent's: the child closes its copies and
    // gets a bus of its own, which connects at its first call.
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
