// --vxi11=[HOST:]PORT: the served bus behind a VXI-11 LAN/GPIB gateway.
// Device gpib0,N is the instrument at GPIB address N, and inst0 the bench
// file's first instrument, so that clients that only know inst0 (a LAN
// instrument's name) reach one too. The core channel is registered with
// this host's port mapper (which must run: rpcbind) and withdrawn at the
// end; there is no abort or interrupt channel. Devices are locked as
// device_lock and create_link's lockDevice ask (device_locks.hpp), and a
// locked device's calls from other links wait or fail as their waitlock
// flag says.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <stdexcept>

#include "bench/gpib_bus.hpp"
#include "device_locks.hpp"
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
constexpr int port_mapper_timeout_ms = 2000;

struct Link {
    int address = 0;
    std::string writing{};  // a message whose END has not come
    std::string unread{};   // what a read left of a reply
};

// The longest wait a client's timeout asks for that is taken as it stands.
constexpr std::uint32_t longest_wait_ms = 86400000;

int wait_ms(std::uint32_t timeout) { return static_cast<int>(std::min(timeout, longest_wait_ms)); }

// A served GPIB call's failure as the VXI-11 error a device gives for it.
std::uint32_t device_error(const GpibTransfer& failed) {
    switch (failed.result) {
        case BENCHRIG_E_NOT_IMPLEMENTED:
            return vxi11::not_supported;
        case BENCHRIG_E_TIMEOUT:
            return vxi11::io_timeout;
        default:
            return vxi11::io_error;
    }
}

// What the gateway's sessions share: the link identifiers, unique among
// all links, and the devices' locks.
struct Gateway {
    std::atomic<std::int32_t> next_link{1};
    DeviceLocks locks{};
};

class Session {
  public:
    Session(Served& served, Gateway& gateway, const Channel& channel)
        : served_(served), client_(served), gateway_(gateway), channel_(channel) {}
    // The connection closed: its links go, and every lock they held.
    ~Session() {
        for (const auto& [id, link] : links_) gateway_.locks.release(link.address, id);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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
            case vxi11::destroy_link:
                return destroy_link(arguments);
            case vxi11::device_readstb:
                return device_readstb(arguments);
            case vxi11::device_trigger:
            case vxi11::device_clear:
            case vxi11::device_remote:
            case vxi11::device_local:
                return generic(number, arguments);
            case vxi11::device_lock:
                return device_lock(arguments);
            case vxi11::device_unlock:
                return device_unlock(arguments);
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

    // Whether the client has closed the connection: a wait for a lock ends then.
    bool gone() const {
        pollfd entry{channel_.fd, POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    DeviceLocks::Gone gone_check() const {
        return [this] { return gone(); };
    }

    // The link `id` names and whether it may use its device now (another
    // link's lock waited for as `flags` and `lock_timeout` say): the link,
    // or the error to answer with.
    std::pair<Link*, std::uint32_t> usable(std::int32_t id, std::uint32_t flags,
                                           std::uint32_t lock_timeout) {
        const auto found = links_.find(id);
        if (found == links_.end()) return {nullptr, vxi11::invalid_link};
        const std::uint32_t locked =
            gateway_.locks.usable(found->second.address, id, (flags & vxi11::flag_waitlock) != 0,
                                  std::min(lock_timeout, longest_wait_ms), gone_check());
        if (locked != vxi11::no_error) return {nullptr, locked};
        return {&found->second, vxi11::no_error};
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
        const std::int32_t id = gateway_.next_link++;
        // lockDevice: the link is made only with the device's lock, waited
        // for up to lock_timeout.
        if (parms.lock_device &&
            gateway_.locks.lock(*address, id, true, std::min(parms.lock_timeout, longest_wait_ms),
                                gone_check()) != vxi11::no_error) {
            made.error = vxi11::device_locked;
            return vxi11::encode(made);
        }
        made.link = id;
        made.max_recv_size = max_receive;
        links_[id] = Link{*address};
        return vxi11::encode(made);
    }

    std::optional<std::string> destroy_link(std::string_view arguments) {
        std::int32_t id = 0;
        if (!vxi11::decode_link(arguments, id)) return std::nullopt;
        const auto found = links_.find(id);
        if (found == links_.end()) return vxi11::encode_error(vxi11::invalid_link);
        gateway_.locks.release(found->second.address, id);
        links_.erase(found);
        return vxi11::encode_error(vxi11::no_error);
    }

    std::optional<std::string> device_lock(std::string_view arguments) {
        vxi11::LockParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        const auto found = links_.find(parms.link);
        if (found == links_.end()) return vxi11::encode_error(vxi11::invalid_link);
        return vxi11::encode_error(gateway_.locks.lock(
            found->second.address, parms.link, (parms.flags & vxi11::flag_waitlock) != 0,
            std::min(parms.lock_timeout, longest_wait_ms), gone_check()));
    }

    std::optional<std::string> device_unlock(std::string_view arguments) {
        std::int32_t id = 0;
        if (!vxi11::decode_link(arguments, id)) return std::nullopt;
        const auto found = links_.find(id);
        if (found == links_.end()) return vxi11::encode_error(vxi11::invalid_link);
        return vxi11::encode_error(gateway_.locks.unlock(found->second.address, id));
    }

    // device_trigger, device_clear, device_remote and device_local.
    std::optional<std::string> generic(std::uint32_t number, std::string_view arguments) {
        vxi11::GenericParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        const auto [link, error] = usable(parms.link, parms.flags, parms.lock_timeout);
        if (link == nullptr) return vxi11::encode_error(error);
        if (number != vxi11::device_clear) return vxi11::encode_error(vxi11::no_error);
        link->unread.clear();
        link->writing.clear();
        const GpibTransfer cleared = client_.clear(link->address);
        return vxi11::encode_error(cleared.result < 0 ? device_error(cleared) : vxi11::no_error);
    }

    std::optional<std::string> device_readstb(std::string_view arguments) {
        vxi11::GenericParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::ReadStbResp status;
        const auto [link, error] = usable(parms.link, parms.flags, parms.lock_timeout);
        if (link == nullptr) {
            status.error = error;
            return vxi11::encode(status);
        }
        const GpibTransfer polled = client_.poll(link->address);
        if (polled.result < 0) {
            status.error = device_error(polled);
            return vxi11::encode(status);
        }
        // What a read left of a reply is a message still available.
        status.stb = static_cast<std::uint32_t>(polled.result) | (link->unread.empty() ? 0 : 0x10);
        return vxi11::encode(status);
    }

    std::optional<std::string> device_write(std::string_view arguments) {
        vxi11::WriteParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::WriteResp written;
        const auto [link, error] = usable(parms.link, parms.flags, parms.lock_timeout);
        if (link == nullptr) {
            written.error = error;
            return vxi11::encode(written);
        }
        link->writing += parms.data;
        if ((parms.flags & vxi11::flag_end) || link->writing.size() >= max_served_message) {
            client_.listen(link->address, link->writing);
            link->writing.clear();
            link->unread.clear();  // the instrument dropped it on the new message
        }
        written.size = static_cast<std::uint32_t>(parms.data.size());
        return vxi11::encode(written);
    }

    std::optional<std::string> device_read(std::string_view arguments) {
        vxi11::ReadParms parms;
        if (!vxi11::decode(arguments, parms)) return std::nullopt;
        vxi11::ReadResp got;
        const auto [link, error] = usable(parms.link, parms.flags, parms.lock_timeout);
        if (link == nullptr) {
            got.error = error;
            return vxi11::encode(got);
        }
        if (link->unread.empty()) {
            const std::optional<std::string> bytes =
                client_.talk(link->address, wait_ms(parms.io_timeout), *channel_.stop);
            if (!bytes) {
                got.error = vxi11::io_timeout;
                return vxi11::encode(got);
            }
            link->unread = *bytes;
        }
        std::size_t count = std::min<std::size_t>(parms.request_size, link->unread.size());
        if (parms.flags & vxi11::flag_termchrset) {
            const std::size_t at = link->unread.find(parms.term_char);
            if (at != std::string::npos && at < count) {
                count = at + 1;
                got.reason |= vxi11::reason_term_char;
            }
        }
        got.data = link->unread.substr(0, count);
        link->unread.erase(0, count);
        if (link->unread.empty())
            got.reason |= vxi11::reason_end;
        else if (!(got.reason & vxi11::reason_term_char))
            got.reason |= vxi11::reason_requested_count;
        return vxi11::encode(got);
    }

    Served& served_;
    GpibClient client_;
    Gateway& gateway_;
    const Channel& channel_;
    std::map<std::int32_t, Link> links_{};
};

void serve_rpc(Served& served, Gateway& gateway, const Channel& channel) {
    Session session(served, gateway, channel);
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

// The gateway's core channel registered with this host's port mapper while
// it serves, withdrawn at its end: the one place that tells the host where
// it listens.
class Registration {
  public:
    explicit Registration(std::uint16_t port) {
        const port_mapper::Answer set =
            port_mapper::set(vxi11::core_program, vxi11::core_version, port,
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
    ~Registration() {
        port_mapper::unset(vxi11::core_program, vxi11::core_version,
                           Deadline::after_ms(port_mapper_timeout_ms));
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

class Vxi11Gateway final : public Service {
  public:
    Vxi11Gateway(Served& served, const ListenAddress& address)
        : served_(served),
          server_(
              address, "vxi11", TcpServer::Protocol::binary, served.clients_per_port,
              [this, &served](const Channel& channel) { serve_rpc(served, gateway_, channel); }),
          registration_(server_.port()) {}
    // Calls waiting for a lock end first, so that their sessions finish.
    ~Vxi11Gateway() override { gateway_.locks.stop(); }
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
    Gateway gateway_;
    TcpServer server_;
    Registration registration_;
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
