#include "mdns_publishing.hpp"

#include <arpa/inet.h>
#include <unistd.h>

namespace benchrig::serve {

namespace {

constexpr int publish_timeout_ms = 5000;
constexpr std::size_t max_instance_name = 63;  // bytes, as DNS-SD allows

bool loopback(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The host's name as mDNS gives it, for a service that listens on every
// address (it has no one address to name).
std::string local_host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return std::string(name) + ".local";
}

// LXI's TXT keys from "Maker,Model,Serial,Firmware".
std::vector<std::string> txt_of(const Findable& f, const std::string& resource) {
    std::vector<std::string> txt{"txtvers=1"};
    constexpr const char* keys[] = {"Manufacturer=", "Model=", "SerialNumber=", "FirmwareVersion="};
    std::size_t from = 0;
    for (const char* key : keys) {
        if (from > f.identity.size()) break;
        const std::size_t comma = f.identity.find(',', from);
        std::string field =
            f.identity.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!field.empty()) txt.push_back(key + field);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    txt.push_back("resource=" + resource);
    return txt;
}

}  // namespace

Publishing publish(const std::vector<Findable>& findable) {
    Publishing publishing;
    std::vector<mdns::Offered> offered;
    for (const Findable& f : findable) {
        if (loopback(f.host)) continue;
        const bool every_address = f.host == "0.0.0.0";
        std::string resource = f.resource;
        resource.replace(resource.find("HOST"), 4, every_address ? local_host_name() : f.host);
        mdns::Offered o;
        o.name = f.what + " at " + resource;
        if (o.name.size() > max_instance_name) o.name = resource;
        if (o.name.size() > max_instance_name) o.name.resize(max_instance_name);
        o.type = f.type;
        o.port = f.port;
        o.txt = txt_of(f, resource);
        o.interface_index = every_address ? -1 : mdns::interface_of(f.host);
        offered.push_back(std::move(o));
    }
    if (offered.empty()) return publishing;
    std::string failure;
    const std::size_t count = offered.size();
    publishing.publisher =
        mdns::Publisher::start(std::move(offered), Deadline::after_ms(publish_timeout_ms), failure);
    if (!publishing.publisher) {
        publishing.failure = "mdns: the services are not published: " + failure;
        return publishing;
    }
    publishing.ready = "mdns: published " + std::to_string(count) + " service" +
                       (count == 1 ? "" : "s") + " through avahi-daemon:";
    for (const std::string& name : publishing.publisher->names())
        publishing.ready += (publishing.ready.back() == ':' ? " " : ", ") + name;
    return publishing;
}

}  // namespace benchrig::serve
