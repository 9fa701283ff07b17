// The mDNS/DNS-SD probe: the services LXI instruments publish, browsed
// through avahi-daemon (mdns/avahi.hpp), each instrument asked *IDN? where
// it serves SCPI.
#include <algorithm>
#include <array>

#include "discovery.hpp"
#include "identify.hpp"
#include "mdns/avahi.hpp"

namespace benchrig::discovery {

namespace {

constexpr std::array<std::string_view, 4> browsed_types{"_lxi._tcp", "_scpi-raw._tcp",
                                                        "_vxi-11._tcp", "_hislip._tcp"};

// What a TXT record says of the instrument (LXI's keys), for the comment.
std::string txt_note(const mdns::FoundService& s) {
    std::string note;
    for (const std::string& t : s.txt) {
        for (const std::string_view key : {"Manufacturer=", "Model=", "SerialNumber="}) {
            if (t.starts_with(key)) note += (note.empty() ? "" : ", ") + t;
        }
    }
    return note;
}

}  // namespace

void probe_mdns(const Options& options, Deadline deadline, Discovered& found, KindRun& run) {
    const mdns::Browsed browsed =
        mdns::browse(browsed_types, Deadline::after_ms(options.listen_ms).earlier(deadline));
    if (!browsed.failure.empty()) {
        run.notes.push_back(browsed.failure);
        run.summary = "nothing browsed";
        return;
    }
    for (const std::string& u : browsed.unresolved) run.notes.push_back("not resolved: " + u);
    std::size_t identified = 0;
    for (const mdns::FoundService& s : browsed.services) {
        Finding f;
        f.kind = "mdns";
        f.where = s.type + " \"" + s.name + "\" on " + s.interface + " (" + s.host_name + ", " +
                  s.address + ":" + std::to_string(s.port) + ")";
        if (const std::string note = txt_note(s); !note.empty()) f.where += ", " + note;
        if (s.type == "_scpi-raw._tcp") {
            f.resource = "TCPIP::" + s.address + "::" + std::to_string(s.port) + "::SOCKET";
        } else if (s.type == "_hislip._tcp") {
            f.resource = "TCPIP::" + s.address + "::hislip0::INSTR";
            f.reachable = false;
            f.failure =
                "HiSLIP is not reachable yet: use the instrument's VXI-11 device or its "
                "SCPI socket";
        } else {
            // _vxi-11._tcp names the port mapper; _lxi._tcp the web page of
            // an LXI instrument, which has a VXI-11 device (inst0) too.
            f.resource = "TCPIP::" + s.address + "::INSTR";
            if (std::find(found.vxi11_hosts.begin(), found.vxi11_hosts.end(), s.address) ==
                found.vxi11_hosts.end())
                found.vxi11_hosts.push_back(s.address);
        }
        // The same place published under two types is asked once.
        const bool asked = std::any_of(found.findings.begin(), found.findings.end(),
                                       [&](const Finding& o) { return o.resource == f.resource; });
        if (asked) continue;
        if (f.reachable) identify_finding(f, options, deadline);
        if (!f.identity.empty()) ++identified;
        found.findings.push_back(std::move(f));
    }
    run.summary = std::to_string(browsed.services.size()) + " service" +
                  (browsed.services.size() == 1 ? "" : "s") + ", " + std::to_string(identified) +
                  " identified";
}

}  // namespace benchrig::discovery
