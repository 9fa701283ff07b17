// mDNS/DNS-SD through avahi, for the programs (benchrig-bench --discover
// browses, benchrig-serve publishes its instruments): avahi's client
// libraries, libavahi-client.so.3 and libavahi-common.so.3, are loaded with
// dlopen when they are there and never linked, so that nothing needs them.
// Both talk to avahi-daemon over the D-Bus system bus; without the
// libraries or the daemon each says why and does nothing. Not part of the
// instrument library.
#ifndef BENCHRIG_MDNS_AVAHI_HPP
#define BENCHRIG_MDNS_AVAHI_HPP

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/deadline.hpp"

namespace benchrig::mdns {

// One service instance a browse found, resolved to an IPv4 address.
struct FoundService {
    std::string type{};       // "_scpi-raw._tcp"
    std::string name{};       // the instance's name
    std::string host_name{};  // "benchhost-1.local"
    std::string address{};    // "198.18.0.1"
    std::uint16_t port = 0;
    std::vector<std::string> txt{};  // the TXT record's strings, "key=value"
    std::string interface {};        // where it was seen: "eth0"
};

struct Browsed {
    std::vector<FoundService> services{};   // each instance once, in the order resolved
    std::vector<std::string> unresolved{};  // "NAME (TYPE): why", instances that did not resolve
    std::string failure{};  // why nothing could be browsed; empty when the browse ran
};

// Browses each of `types` in the local domain until the deadline (or until
// avahi has said it has everything it knows of and each instance is
// resolved), IPv4 only.
Browsed browse(std::span<const std::string_view> types, Deadline deadline);

// One service to publish on this host, in the local domain.
struct Offered {
    std::string name{};  // the instance's name, at most 63 bytes; another is taken on a collision
    std::string type{};  // "_scpi-raw._tcp"
    std::uint16_t port = 0;
    std::vector<std::string> txt{};
    int interface_index = -1;  // the interface to publish on; -1: every interface
};

// Services published while it lives, through a thread of avahi's own.
class Publisher {
  public:
    // Publishes `offered` and waits, until the deadline, for avahi-daemon
    // to have established them. Null, with `failure` saying why, when
    // avahi's libraries or daemon are not there or refuse a service.
    static std::unique_ptr<Publisher> start(std::vector<Offered> offered, Deadline deadline,
                                            std::string& failure);
    // The names published under, which may differ from those offered.
    std::vector<std::string> names() const;
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    struct State;

  private:
    explicit Publisher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The index of the interface holding IPv4 address `address` ("198.18.0.1"),
// or -1 when none does (or for 0.0.0.0).
int interface_of(std::string_view address);

}  // namespace benchrig::mdns

#endif
