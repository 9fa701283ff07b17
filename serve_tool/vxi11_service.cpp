// --vxi11=[HOST:]PORT: the served bus behind a VXI-11 LAN/GPIB gateway.
// Device gpib0,N is the instrument at GPIB address N, and inst0 the bench
// file's first instrument, so that clients that only know inst0 (a LAN
// instrument's name) reach one too. The core channel is registered with
// this host's port mapper (which must run: rpcbind) and withdrawn at the
// end; there is no abort or interrupt channel.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <stdexcept>

#include "os/deadline.hpp"
#include "protocols/onc_rpc.hpp"
#include "protocols/port_mapper.hpp"
#include "protocols/vxi11_protocol.hpp"
#include "served_gpib.hpp"
#include "service.hpp"

namespace benchrig::serve {

namespace {

// What a device_write may send at once, told to clients at create_link.
constexpr std::uint32_t max_receive = 16384;
// A message gathered over several device_writes is taken as it stands at this size.
constexpr std::size_t max_message = 1u << 20;
constexpr int port_mapper_timeout_ms = 2000;

struct Link {
    int address = 0;
    std::string writing{};  // a message whose END has not come
    std::string unread{};   // what a read left of a reply
};

class Session {
  public:
    Session(Served& served, std::atomic<std::int32_t>& next_link, const Stop& stop)
        : served_(served), client_(served), next_link_(next_link), stop_(stop) {}

    std::string reply(const rpc::Call& call) {
        if (call.program != vxi11::core_program)
            return rpc::accepted_reply(call.xid, rpc::AcceptStatus::program_unavailable);
        if (call.version != vxi11::core_version)
            return rpc::accepted_reply(call.xid, rpc::AcceptStatus::program_mismatch, {},
                                       vxi11::core_version);
        std::optional<std::string> results = procedure(call.procedure, call.arguments);
        if (!results) {
            const bool known =
                call.procedure >= vxi11::create_link && call.procedure <= vxi11::destroy_intr_chan;
            return rpc::accepted_reply(call.xid, known ? rpc::AcceptStatus::garbage_arguments
                                                       : rpc::AcceptStatus::procedure_unavailable);
        }
        return rpc::accepted_reply(call.xid, rpc::AcceptStatus::success, *results);
    }

  private:
    // The results of a call, or nothing for arguments that do not decode
    // (or a procedure not served).
    std::optional<std::string> procedure(std::uint32_t number, std::string_view arguments) {
        switch (number) {
            case vxi11::create_link:
                return create_link(arguments);
            case vxi11::device_write:
                return device_write(arguments);
            case vxi11::device_read:
                return device_read(arguments);
            case vxi11::destroy_link: {
                std::int32_t id = 0;
                if (!vxi11::decode_link(arguments, id)) return std::nullopt;
                return vxi11::encode_error(links_.erase(id) ? vxi11::no_error
                                                            : vxi11::invalid_link);
            }
            case vxi11::device_readstb: {
                vxi11::GenericParms parms;
                if (!vxi11::decode(arguments, parms)) return std::nullopt;
                rpc::XdrWriter out;  // Device_ReadStbResp: error, status byte
                out.u32(vxi11::not_supported);
                out.u32(0);
                return out.take();
            }
            case vxi11::device_trigger:
            case vxi11::device_clear:
            case vxi11::device_remote:
            case vxi11::device_local: {
                vxi11::GenericParms parms;
                if (!vxi11::decode(arguments, parms)) return std::nullopt;
                const auto link = links_.find(parms.link);
                if (link == links_.end()) return vxi11::encode_error(vxi11::invalid_link);
                if (number == vxi11::device_clear) link->second.unread.clear();
                return vxi11::encode_error(vxi11::no_error);
            }
            case vxi11::device_lock:
            case vxi11::device_unlock:
            case vxi11::device_enable_srq:
            case vxi11::device_docmd:
            case vxi11::create_intr_chan:
            case vxi11::destroy_intr_chan:
                return vxi11::encode_error(vxi11::not_supported);
            default:
                return std::nullopt;
        }
    }

    // inst0, or gpib0,N for an instrument of the bench.
    std::optional<int> address_of(std::string device) const {
        std::transform(device.begin(), device.end(), device.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (device == "inst0" && !served_.model.instruments.empty())
            return served_.model.instruments.front().address;
        const std::string gateway = "gpib0,";
        if (device.compare(0, gateway.size(), gateway) != 0) return std::nullopt;
        const std::string number = device.substr(gateway.size());
        if (number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(),
                         [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        const int address = std::stoi(number);
        if (served_instrument(served_, address) == nullptr) return std::nullopt;
        return address;
    }

    std::optional<std::string> create_link(std::string_view arguments) {
        vxi11::CreateLinkParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::CreateLinkResp made;
        const std::optional<int> address = address_of(parms.device);
        if (!address) {
            made.error = vxi11::device_not_accessible;
            return vxi11::encode(made);
        }
        made.link = next_link_++;
        made.max_recv_size = max_receive;
        links_[made.link] = Link{*address};
        return vxi11::encode(made);
    }

    std::optional<std::string> device_write(std::string_view arguments) {
        vxi11::WriteParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::WriteResp written;
        const auto found = links_.find(parms.link);
        if (found == links_.end()) {
            written.error = vxi11::invalid_link;
            return vxi11::encode(written);
        }
        Link& link = found->second;
        link.writing += parms.data;
        if ((parms.flags & vxi11::flag_end) || link.writing.size() >= max_message) {
            client_.listen(link.address, link.writing);
            link.writing.clear();
            link.unread.clear();  // the instrument dropped it on the new message
        }
        written.size = static_cast<std::uint32_t>(parms.data.size());
        return vxi11::encode(written);
    }

    std::optional<std::string> device_read(std::string_view arguments) {
        vxi11::ReadParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::ReadResp got;
        const auto found = links_.find(parms.link);
        if (found == links_.end()) {
            got.error = vxi11::invalid_link;
            return vxi11::encode(got);
        }
        Link& link = found->second;
        if (link.unread.empty()) {
            const int timeout =
                static_cast<int>(std::min<std::uint32_t>(parms.io_timeout, 86400000));
            const std::optional<std::string> bytes = client_.talk(link.address, timeout, stop_);
            if (!bytes) {
                got.error = vxi11::io_timeout;
                return vxi11::encode(got);
            }
            link.unread = *bytes;
        }
        std::size_t count = std::min<std::size_t>(parms.request_size, link.unread.size());
        if (parms.flags & vxi11::flag_termchrset) {
            const std::size_t at = link.unread.find(parms.term_char);
            if (at != std::string::npos && at < count) {
                count = at + 1;
                got.reason |= vxi11::reason_term_char;
            }
        }
        got.data = link.unread.substr(0, count);
        link.unread.erase(0, count);
        if (link.unread.empty())
            got.reason |= vxi11::reason_end;
        else if (!(got.reason & vxi11::reason_term_char))
            got.reason |= vxi11::reason_requested_count;
        return vxi11::encode(got);
    }

    Served& served_;
    GpibClient client_;
    std::atomic<std::int32_t>& next_link_;
    const Stop& stop_;
    std::map<std::int32_t, Link> links_{};
};

void serve_rpc(Served& served, std::atomic<std::int32_t>& next_link, const Channel& channel) {
    Session session(served, next_link, *channel.stop);
    std::string received;
    while (channel.receive(received)) {
        while (true) {
            std::string message;
            const rpc::RecordStatus framed =
                rpc::take_record(received, message, vxi11::max_data + 1024);
            if (framed == rpc::RecordStatus::too_long) return;
            if (framed == rpc::RecordStatus::incomplete) break;
            std::uint32_t xid = 0;
            const std::optional<rpc::Call> call = rpc::parse_call(message, xid);
            const std::string reply =
                call ? session.reply(*call) : rpc::version_mismatch_reply(xid);
            if (!channel.send(rpc::record(reply))) return;
        }
    }
}

class Vxi11Gateway final : public Service {
  public:
    Vxi11Gateway(Served& served, const ListenAddress& address)
        : served_(served),
          server_(
              address, "vxi11", TcpServer::Protocol::binary,
              [this, &served](const Channel& channel) { serve_rpc(served, next_link_, channel); }) {
        const port_mapper::Answer set =
            port_mapper::set(vxi11::core_program, vxi11::core_version, server_.port(),
                             Deadline::after_ms(port_mapper_timeout_ms));
        if (!set.cause.empty()) {
            throw std::runtime_error(
                "--vxi11: cannot register with the port mapper at "
                "127.0.0.1:111 (" +
                set.cause + "); start rpcbind first");
        }
        if (set.value == 0) {
            throw std::runtime_error(
                "--vxi11: the port mapper has a VXI-11 server registered already (one left "
                "behind can be removed with: rpcinfo -d 395183 1)");
        }
    }
    ~Vxi11Gateway() override {
        port_mapper::unset(vxi11::core_program, vxi11::core_version,
                           Deadline::after_ms(port_mapper_timeout_ms));
    }
    const TcpServer& server() const { return server_; }

    // A VXI-11 gateway is found at its port mapper, which says where its
    // core channel is.
    std::vector<Findable> findable() const override {
        const std::string where = server_.where();
        return {{"VXI-11 gateway (gpib0,N)", "_vxi-11._tcp", where.substr(0, where.rfind(':')),
                 rpc::port_mapper_port, "TCPIP::HOST::INSTR",
                 served_.model.instruments.front().model.identity}};
    }

  private:
    const Served& served_;
    std::atomic<std::int32_t> next_link_{1};
    TcpServer server_;
};

std::unique_ptr<Service> start_vxi11(Served& served, std::string_view argument,
                                     std::string& ready) {
    if (served.model.instruments.empty())
        throw std::runtime_error("--vxi11: the bench has no GPIB instruments to serve");
    auto service = std::make_unique<Vxi11Gateway>(served, parse_listen_address(argument));
    const std::string where = service->server().where();
    const std::string host = where.substr(0, where.rfind(':'));
    const Placement& first = served.model.instruments.front();
    ready = "vxi11: listening on " + where + ", registered with the port mapper: TCPIP::" + host +
            "::gpib0,N::INSTR is the instrument at GPIB address N, TCPIP::" + host +
            "::INSTR (inst0) is " + first.name + " (GPIB " + std::to_string(first.address) + ")";
    return service;
}

}  // namespace

constinit const ServiceRow vxi11_service{
    .option = "--vxi11",
    .argument = "[HOST:]PORT",
    .summary =
        "the GPIB bus behind a VXI-11 LAN/GPIB gateway (gpib0,N; inst0 is the first instrument), "
        "registered with this host's port mapper, which must run",
    .clients = Clients::per_port_quiet,
    .start = start_vxi11,
};

}  // namespace benchrig::serve
