// The served instruments published over mDNS/DNS-SD, as LAN instruments
// publish themselves, so that avahi-browse, `lxi discover -m` and
// benchrig-bench --discover find them: each service's Findable that listens
// beyond the loopback, through avahi-daemon when avahi is there
// (mdns/avahi.hpp). Each instance is named after what it is and its
// resource ("supply (GPIB 5) at TCPIP::198.18.0.1::5025::SOCKET"), and its
// TXT record holds LXI's keys from the instrument's identity.
#ifndef BENCHRIG_SERVE_MDNS_PUBLISHING_HPP
#define BENCHRIG_SERVE_MDNS_PUBLISHING_HPP

#include <memory>
#include <string>
#include <vector>

#include "mdns/avahi.hpp"
#include "service.hpp"

namespace benchrig::serve {

struct Publishing {
    std::unique_ptr<mdns::Publisher> publisher{};  // null: nothing published
    std::string ready{};    // the ready line ("mdns: published ..."); empty when none
    std::string failure{};  // why what was findable was not published
};

Publishing publish(const std::vector<Findable>& findable);

}  // namespace benchrig::serve

#endif
