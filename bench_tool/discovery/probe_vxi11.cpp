// The VXI-11 probes: the port mapper broadcast that finds VXI-11
// instruments and gateways on every interface, and the scan of the
// instruments behind each gateway.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "discovery.hpp"
#include "identify.hpp"
#include "os/unique_fd.hpp"
#include "protocols/onc_rpc.hpp"
#include "protocols/vxi11_protocol.hpp"

namespace benchrig::discovery {

namespace {

std::string address_text(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Where the broadcast goes: each interface's IPv4 broadcast address, and a
// loopback interface's own address (it has no broadcast address), so that
// a gateway served on this host is found as well.
struct Target {
    std::string interface;
    in_addr to;
};

std::vector<Target> broadcast_targets() {
    std::vector<Target> targets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return targets;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP)) continue;
        const sockaddr* to = nullptr;
        if ((a->ifa_flags & IFF_BROADCAST) && a->ifa_broadaddr != nullptr)
            to = a->ifa_broadaddr;
        else if (a->ifa_flags & IFF_LOOPBACK)
            to = a->ifa_addr;
        if (to == nullptr) continue;
        targets.push_back({a->ifa_name, reinterpret_cast<const sockaddr_in*>(to)->sin_addr});
    }
    freeifaddrs(list);
    return targets;
}

bool own_address(in_addr address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool own = false;
    for (const ifaddrs* a = list; a != nullptr && !own; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        own = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == address.s_addr;
    }
    freeifaddrs(list);
    return own;
}

struct Responder {
    in_addr from;
    std::uint32_t port;
    std::string via;  // "eth0 (198.18.0.255)"
};

}  // namespace

void probe_vxi11_broadcast(const Options& options, Deadline deadline, Discovered& found,
                           KindRun& run) {
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!socket || setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        run.notes.push_back("cannot open a UDP socket for the broadcast: " +
                            std::string(std::strerror(errno)));
        return;
    }
    // GETPORT(VXI-11 core, version 1, TCP): what `lxi discover` broadcasts.
    rpc::XdrWriter mapping;
    mapping.u32(vxi11::core_program);
    mapping.u32(vxi11::core_version);
    mapping.u32(rpc::protocol_tcp);
    mapping.u32(0);
    const std::uint32_t xid = std::random_device{}();
    const std::string call =
        rpc::call_message(xid, rpc::port_mapper_program, rpc::port_mapper_version,
                          rpc::pmap_getport, mapping.bytes());
    std::vector<std::string> sent_on;
    for (const Target& t : broadcast_targets()) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(rpc::port_mapper_port);
        to.sin_addr = t.to;
        const std::string via = t.interface + " (" + address_text(t.to) + ")";
        if (sendto(socket.get(), call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) < 0) {
            run.notes.push_back("cannot broadcast on " + via + ": " + std::strerror(errno));
            continue;
        }
        sent_on.push_back(via);
    }
    if (sent_on.empty()) {
        run.notes.push_back("no interface to broadcast on");
        return;
    }
    // Answers come until the listening time is over; one port mapper may
    // answer on several interfaces (this host's on lo and eth0).
    const Deadline listened = Deadline::after_ms(options.listen_ms).earlier(deadline);
    std::vector<Responder> responders;
    while (!listened.passed()) {
        pollfd waiting{socket.get(), POLLIN, 0};
        if (poll(&waiting, 1, listened.remaining_ms()) <= 0) continue;
        char bytes[1500];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t got = recvfrom(socket.get(), bytes, sizeof bytes, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        if (got <= 0) continue;
        const std::optional<rpc::Reply> reply =
            rpc::parse_reply(std::string_view(bytes, static_cast<std::size_t>(got)));
        if (!reply || reply->xid != xid || !reply->accepted ||
            reply->status != rpc::AcceptStatus::success)
            continue;
        rpc::XdrReader results(reply->results);
        const std::uint32_t port = results.u32();
        if (!results.ok() || port == 0 || port > 65535) continue;
        const bool known = std::any_of(responders.begin(), responders.end(), [&](auto& r) {
            return r.from.s_addr == from.sin_addr.s_addr;
        });
        if (!known) responders.push_back({from.sin_addr, port, ""});
    }
    // This host's port mapper answering on the loopback too is the same one.
    const bool this_host_elsewhere = std::any_of(responders.begin(), responders.end(), [](auto& r) {
        return (ntohl(r.from.s_addr) >> 24) != 127 && own_address(r.from);
    });
    std::size_t identified = 0, listed = 0;
    for (const Responder& r : responders) {
        if (this_host_elsewhere && (ntohl(r.from.s_addr) >> 24) == 127) continue;
        ++listed;
        const std::string host = address_text(r.from);
        if (std::find(found.vxi11_hosts.begin(), found.vxi11_hosts.end(), host) ==
            found.vxi11_hosts.end())
            found.vxi11_hosts.push_back(host);
        Finding f;
        f.kind = "vxi11";
        f.resource = "TCPIP::" + host + "::INSTR";
        f.where = "its port mapper answered the VXI-11 broadcast (core channel on TCP port " +
                  std::to_string(r.port) + ")";
        // A place mDNS found already has been asked.
        const auto asked = std::find_if(found.findings.begin(), found.findings.end(),
                                        [&](const Finding& o) { return o.resource == f.resource; });
        if (asked != found.findings.end()) {
            f.identity = asked->identity;
            f.failure = asked->failure;
        } else {
            identify_finding(f, options, deadline);
        }
        if (!f.identity.empty()) ++identified;
        found.findings.push_back(std::move(f));
    }
    run.summary = "broadcast on " + std::to_string(sent_on.size()) + " interface" +
                  (sent_on.size() == 1 ? "" : "s") + ", " + std::to_string(listed) + " responder" +
                  (listed == 1 ? "" : "s") + ", " + std::to_string(identified) + " identified";
}

void probe_gateways(const Options& options, Deadline, Discovered& found, KindRun& run) {
    std::size_t identified = 0;
    for (const std::string& host : found.vxi11_hosts) {
        std::vector<std::pair<int, std::string>> placed;
        for (int a = options.first_address; a <= options.last_address; ++a)
            placed.emplace_back(a, "TCPIP::" + host + "::gpib0," + std::to_string(a) + "::INSTR");
        ProbeBus bus(placed, {}, options.scan_timeout_ms);
        identified +=
            scan_addresses(bus, placed,
                           {.target = host,
                            .address_label = "gpib0,",
                            .where = "the scan of gateway " + host + " (gpib0," +
                                     std::to_string(options.first_address) + " to gpib0," +
                                     std::to_string(options.last_address) + ")"},
                           options, found, run);
    }
    run.summary = std::to_string(found.vxi11_hosts.size()) + " host" +
                  (found.vxi11_hosts.size() == 1 ? "" : "s") + " scanned, " +
                  std::to_string(identified) + " instrument" + (identified == 1 ? "" : "s");
}

}  // namespace benchrig::discovery
