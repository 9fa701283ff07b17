#define FUSE_USE_VERSION 35

#include "ppdev_service.hpp"

#include <fuse_lowlevel.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/db25_pins.hpp"
#include "served_fuse.hpp"
#include "text/hex_text.hpp"

namespace benchrig::serve {

namespace {

constexpr fuse_ino_t root_inode = FUSE_ROOT_ID;
// File i serves port i; inodes 2, 3, ...
constexpr fuse_ino_t first_file_inode = root_inode + 1;
constexpr double cache_seconds = 1.0;
// The IEEE 1284 phases ppdev shows (the kernel's enum ieee1284_phase,
// which no user header has): a mode starts idle in its direction.
constexpr int ieee1284_forward_idle = 1;
constexpr int ieee1284_reverse_idle = 5;
// A port device's timeout until a program sets one (parport's default).
constexpr std::chrono::microseconds default_timeout = std::chrono::seconds(5);
// The kernel's PPGETTIME and PPSETTIME of 32-bit and of 64-bit programs.
constexpr unsigned int get_time_32 = _IOR(PP_IOCTL, 0x95, std::int32_t[2]);
constexpr unsigned int set_time_32 = _IOW(PP_IOCTL, 0x96, std::int32_t[2]);
constexpr unsigned int get_time_64 = _IOR(PP_IOCTL, 0x95, std::int64_t[2]);
constexpr unsigned int set_time_64 = _IOW(PP_IOCTL, 0x96, std::int64_t[2]);

int initial_phase(int mode) {
    const int base = mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR);
    return base == IEEE1284_MODE_NIBBLE || base == IEEE1284_MODE_BYTE ? ieee1284_reverse_idle
                                                                      : ieee1284_forward_idle;
}

// What ppdev keeps for each open file of a port (the kernel's pp_struct):
// the IEEE 1284 mode and phase it works in, its flags, whether it asked
// for the port alone (PPEXCL) and has registered with the port (at its
// first PPCLAIM, until it is closed), what its interrupt would write to
// the control lines, and its timeout.
struct OpenFile {
    int mode = IEEE1284_MODE_COMPAT;
    int phase = ieee1284_forward_idle;
    int flags = 0;
    bool exclusive = false;
    bool registered = false;
    std::optional<std::uint8_t> control_on_interrupt{};
    std::chrono::microseconds timeout = default_timeout;
};

struct ServedPort {
    unsigned int base = 0;
    std::string name;  // "parport0"
    // The open file holding the claim, if any.
    std::optional<std::uint64_t> claimed_by{};
    std::map<std::uint64_t, OpenFile> files{};
};

class PpdevFileSystem {
  public:
    // Keeps a reference to the bench, which must outlive this object, and takes over the port
    // list, whose order fixes the inode numbers.
    PpdevFileSystem(Served& served, std::vector<ServedPort> ports)
        : served_(served), ports_(std::move(ports)) {}

    static const fuse_lowlevel_ops& operations();
    std::vector<ServedPort>& ports() { return ports_; }

  private:
    // The callbacks are static because libfuse calls them through C function pointers; the object
    // comes back as the user data given to fuse_session_new.
    static PpdevFileSystem& of(fuse_req_t req) {
        return *static_cast<PpdevFileSystem*>(fuse_req_userdata(req));
    }
    ServedPort* port_of(fuse_ino_t inode) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for
        // the root inode. With two ports, inodes 2 and 3 give ports_[0] and ports_[1], and inode 4
        // gives null.
        if (inode < first_file_inode || inode - first_file_inode >= ports_.size()) return nullptr;
        return &ports_[inode - first_file_inode];
    }
    struct stat attributes(fuse_ino_t inode) const {
        // Zeroed first, so the size and the times, which are not set below, read as 0.
        struct stat st {};
        st.st_ino = inode;
        // The files belong to the user running the service. The mount does not ask for
        // allow_other, so the kernel keeps other users out whatever the mode bits say.
        st.st_uid = ::getuid();
        st.st_gid = ::getgid();
        if (inode == root_inode) {
            st.st_mode = S_IFDIR | 0755;
            st.st_nlink = 2;
        } else {
            // A regular file standing in for a character device: clients
            // open it by path, and the kernel hands its ioctls on.
            st.st_mode = S_IFREG | 0660;
            st.st_nlink = 1;
        }
        return st;
    }

    // The callbacks libfuse calls, one for each kind of request. Each path through them must send
    // exactly one reply: without one the client stays blocked, and the request is freed by its
    // reply.
    static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name);
    static void getattr(fuse_req_t req, fuse_ino_t inode, fuse_file_info*);
    static void readdir(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                        fuse_file_info*);
    static void open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi);
    static void release(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi);
    // The unsigned cmd is the signature libfuse declares from API version 35 on, so it depends on
    // the FUSE_USE_VERSION set at the top.
    static void ioctl(fuse_req_t req, fuse_ino_t inode, unsigned int cmd, void*, fuse_file_info* fi,
                      unsigned flags, const void* in, size_t in_size, size_t out_size);

    // One register access of the simulated port, under the bench's lock.
    std::uint8_t read_register(const ServedPort& port, PortRegister reg) {
        auto family = served_.bench.lock_ports();
        const PortAccess access = family.backend.read(port.base + register_offset(reg));
        // A negative result is a failed read. The client gets 0xff for it, as from a bus nobody
        // drives, and the ioctl itself still succeeds.
        return access.result < 0 ? 0xff : static_cast<std::uint8_t>(access.result);
    }
    void write_register(const ServedPort& port, PortRegister reg, std::uint8_t value) {
        auto family = served_.bench.lock_ports();
        family.backend.write(port.base + register_offset(reg), value);
    }
    // The control register with the lines of `mask` set to `lines`, and the
    // direction as `reverse` says when it says.
    void change_control(const ServedPort& port, std::uint8_t mask, std::uint8_t lines,
                        std::optional<bool> reverse) {
        // The lock is held from the read to the write, so no other user of the ports can change
        // the register in between and have that change overwritten.
        auto family = served_.bench.lock_ports();
        const unsigned int address = port.base + register_offset(PortRegister::control);
        const PortAccess now = family.backend.read(address);
        // When the register cannot be read, nothing is written, since the bits to keep are
        // unknown.
        if (now.result < 0) return;
        auto value = static_cast<std::uint8_t>(now.result);
        value = static_cast<std::uint8_t>((value & ~mask) | (lines & mask));
        if (reverse) {
            value = *reverse ? static_cast<std::uint8_t>(value | control_data_input)
                             : static_cast<std::uint8_t>(value & ~control_data_input);
        }
        family.backend.write(address, value);
    }

    Served& served_;
    std::vector<ServedPort> ports_;
    // The number the next open gets. It only counts up, so a claim left in a port cannot match a
    // later open.
    std::uint64_t next_open_ = 1;
};

void PpdevFileSystem::lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    PpdevFileSystem& fs = of(req);
    if (parent == root_inode) {
        // Names are compared in full, and the index found gives the inode, the same numbering that
        // readdir lists and port_of reverses.
        for (std::size_t i = 0; i < fs.ports_.size(); ++i) {
            if (fs.ports_[i].name != name) continue;
            fuse_entry_param entry{};
            entry.ino = first_file_inode + i;
            entry.attr = fs.attributes(entry.ino);
            entry.attr_timeout = cache_seconds;
            entry.entry_timeout = cache_seconds;
            fuse_reply_entry(req, &entry);
            return;
        }
    }
    fuse_reply_err(req, ENOENT);
}

void PpdevFileSystem::getattr(fuse_req_t req, fuse_ino_t inode, fuse_file_info*) {
    PpdevFileSystem& fs = of(req);
    if (inode != root_inode && fs.port_of(inode) == nullptr) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const struct stat st = fs.attributes(inode);
    fuse_reply_attr(req, &st, cache_seconds);
}

void PpdevFileSystem::readdir(fuse_req_t req, fuse_ino_t inode, size_t size, off_t offset,
                              fuse_file_info*) {
    // Builds the whole listing on each call and resumes at the offset the kernel passes back, so
    // nothing is kept between calls.
    PpdevFileSystem& fs = of(req);
    if (inode != root_inode) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> entries{{".", root_inode}, {"..", root_inode}};
    for (std::size_t i = 0; i < fs.ports_.size(); ++i)
        entries.emplace_back(fs.ports_[i].name, first_file_inode + i);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // An offset is the index of the next entry to send, hence i + 1 below. With one port there are
    // three entries; a call with offset 3 skips the loop and sends an empty reply, which marks the
    // end of the directory.
    for (auto i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
        const struct stat st = fs.attributes(entries[i].second);
        const std::size_t length =
            fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].first.c_str(), &st,
                              static_cast<off_t>(i + 1));
        // fuse_add_direntry returns the space an entry needs even when it does not fit, and then
        // does not add it. Stopping here leaves that entry for the next call.
        if (length > size - used) break;
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void PpdevFileSystem::open(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi) {
    PpdevFileSystem& fs = of(req);
    ServedPort* port = fs.port_of(inode);
    if (port == nullptr) {
        fuse_reply_err(req, inode == root_inode ? EISDIR : ENOENT);
        return;
    }
    // As ppdev's open: compatibility mode, nothing registered or claimed.
    fi->fh = fs.next_open_++;
    fi->direct_io = 1;
    fi->nonseekable = 1;
    port->files[fi->fh] = OpenFile{};
    fuse_reply_open(req, fi);
}

void PpdevFileSystem::release(fuse_req_t req, fuse_ino_t inode, fuse_file_info* fi) {
    // Closing the file that holds the claim releases it, as closing a
    // ppdev device does, and its registration with the port ends.
    if (ServedPort* port = of(req).port_of(inode)) {
        if (port->claimed_by == fi->fh) port->claimed_by.reset();
        port->files.erase(fi->fh);
    }
    fuse_reply_err(req, 0);
}

// One case per request the driver takes, each beside what it does, as the
// driver's own ioctl has them: longer than a function here is, on purpose.
void PpdevFileSystem::ioctl(fuse_req_t req, fuse_ino_t inode, unsigned int cmd, void*,
                            fuse_file_info* fi, unsigned, const void* in, size_t in_size,
                            size_t out_size) {
    PpdevFileSystem& fs = of(req);
    ServedPort* port = fs.port_of(inode);
    OpenFile* opened = nullptr;
    if (port != nullptr) {
        const auto found = port->files.find(fi->fh);
        if (found != port->files.end()) opened = &found->second;
    }
    if (opened == nullptr) {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    OpenFile& file = *opened;
    const bool holds = port->claimed_by == fi->fh;
    const auto done = [&] { fuse_reply_ioctl(req, 0, nullptr, 0); };
    const auto reply = [&](const auto& value) {
        if (out_size < sizeof value) return void(fuse_reply_err(req, EFAULT));
        fuse_reply_ioctl(req, 0, &value, sizeof value);
    };
    const auto argument = [&](auto& value) {
        if (in_size < sizeof value) return false;
        std::memcpy(&value, in, sizeof value);
        return true;
    };
    // As in ppdev: the calls that need no claim first.
    switch (cmd) {
        case PPCLAIM: {
            if (holds) return void(fuse_reply_err(req, EINVAL));
            // Registering with the port (at the first claim) fails beside a
            // file that has it alone, or alone beside any other.
            if (!file.registered) {
                for (const auto& [fh, other] : port->files) {
                    if (fh != fi->fh && other.registered && (other.exclusive || file.exclusive))
                        return void(fuse_reply_err(req, ENXIO));
                }
                file.registered = true;
            }
            // The kernel would make a second claimer wait; a test bench
            // says at once that the port is taken.
            if (port->claimed_by) return void(fuse_reply_err(req, EBUSY));
            port->claimed_by = fi->fh;
            return done();
        }
        case PPEXCL:
            // Only before the file registers with the port.
            if (file.registered && !file.exclusive) return void(fuse_reply_err(req, EINVAL));
            file.exclusive = true;
            return done();
        case PPSETMODE: {
            int mode = 0;
            if (!argument(mode)) return void(fuse_reply_err(req, EFAULT));
            file.mode = mode;
            file.phase = initial_phase(mode);
            return done();
        }
        case PPGETMODE:
            return reply(file.mode);
        case PPSETPHASE: {
            int phase = 0;
            if (!argument(phase)) return void(fuse_reply_err(req, EFAULT));
            file.phase = phase;
            return done();
        }
        case PPGETPHASE:
            return reply(file.phase);
        case PPGETMODES: {
            // Registers of the PC kind, data pins that turn to inputs.
            const unsigned int modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
            return reply(modes);
        }
        case PPSETFLAGS: {
            int flags = 0;
            if (!argument(flags)) return void(fuse_reply_err(req, EFAULT));
            file.flags = flags & PP_FLAGMASK;
            return done();
        }
        case PPGETFLAGS:
            return reply(file.flags);
        default:
            break;
    }
    // Everything else needs the claim ("claim the port first"), and what
    // ppdev does not know is EINVAL too.
    if (!holds) return void(fuse_reply_err(req, EINVAL));
    switch (cmd) {
        case PPRELEASE:
            port->claimed_by.reset();
            return done();
        case PPYIELD:
            return done();
        case PPRDATA:
            return reply(fs.read_register(*port, PortRegister::data));
        case PPRSTATUS:
            return reply(fs.read_register(*port, PortRegister::status));
        case PPRCONTROL:
            return reply(static_cast<std::uint8_t>(fs.read_register(*port, PortRegister::control) &
                                                   control_line_bits));
        case PPWDATA: {
            std::uint8_t value = 0;
            if (!argument(value)) return void(fuse_reply_err(req, EFAULT));
            fs.write_register(*port, PortRegister::data, value);
            return done();
        }
        case PPWCONTROL: {
            std::uint8_t value = 0;
            if (!argument(value)) return void(fuse_reply_err(req, EFAULT));
            // parport_pc turns the data pins to inputs when a control write
            // has bit 5, and never back.
            const auto reverse =
                (value & control_data_input) != 0 ? std::optional(true) : std::nullopt;
            fs.change_control(*port, control_line_bits, value, reverse);
            return done();
        }
        case PPFCONTROL: {
            ppdev_frob_struct frob{};
            if (!argument(frob)) return void(fuse_reply_err(req, EFAULT));
            const auto reverse = (frob.mask & control_data_input) != 0
                                     ? std::optional((frob.val & control_data_input) != 0)
                                     : std::nullopt;
            fs.change_control(*port, static_cast<std::uint8_t>(frob.mask & control_line_bits),
                              frob.val, reverse);
            return done();
        }
        case PPDATADIR: {
            int reverse = 0;
            if (!argument(reverse)) return void(fuse_reply_err(req, EFAULT));
            fs.change_control(*port, 0, 0, reverse != 0);
            return done();
        }
        case PPNEGOT: {
            int mode = 0;
            if (!argument(mode)) return void(fuse_reply_err(req, EFAULT));
            // Compatibility mode needs no handshake; no IEEE 1284
            // peripheral answers one for any other mode, which the kernel
            // reports as EIO (the lines are left as they were).
            if (mode != IEEE1284_MODE_COMPAT) return void(fuse_reply_err(req, EIO));
            file.mode = mode;
            file.phase = ieee1284_forward_idle;
            return done();
        }
        case PPWCTLONIRQ: {
            std::uint8_t value = 0;
            if (!argument(value)) return void(fuse_reply_err(req, EFAULT));
            file.control_on_interrupt = value;
            return done();
        }
        case PPCLRIRQ: {
            // The simulated ports raise no interrupt: none to count.
            const int interrupts = 0;
            return reply(interrupts);
        }
        case set_time_32:
        case set_time_64: {
            std::int64_t seconds = 0, microseconds = 0;
            if (cmd == set_time_32) {
                std::int32_t time[2]{};
                if (!argument(time)) return void(fuse_reply_err(req, EFAULT));
                seconds = time[0];
                microseconds = time[1];
            } else {
                std::int64_t time[2]{};
                if (!argument(time)) return void(fuse_reply_err(req, EFAULT));
                seconds = time[0];
                microseconds = time[1];
            }
            if (seconds < 0 || microseconds < 0 || (seconds == 0 && microseconds == 0) ||
                seconds > std::numeric_limits<std::int32_t>::max())
                return void(fuse_reply_err(req, EINVAL));
            file.timeout = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
            return done();
        }
        case get_time_32:
        case get_time_64: {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(file.timeout);
            const auto rest = file.timeout - seconds;
            if (cmd == get_time_32) {
                const std::int32_t time[2] = {static_cast<std::int32_t>(seconds.count()),
                                              static_cast<std::int32_t>(rest.count())};
                return reply(time);
            }
            const std::int64_t time[2] = {seconds.count(), rest.count()};
            return reply(time);
        }
        default:
            return void(fuse_reply_err(req, EINVAL));
    }
}

// Built once on first use and shared. Operations left null are answered by libfuse itself, so
// reading or writing a port file fails and ioctls are the way in.
const fuse_lowlevel_ops& PpdevFileSystem::operations() {
    static const fuse_lowlevel_ops ops = [] {
        fuse_lowlevel_ops o{};
        o.lookup = lookup;
        o.getattr = getattr;
        o.readdir = readdir;
        o.open = open;
        o.release = release;
        o.ioctl = ioctl;
        return o;
    }();
    return ops;
}

class PpdevService final : public Service {
  public:
    PpdevService(Served& served, std::vector<ServedPort> ports, std::string directory)
        : file_system_(served, std::move(ports)),
          directory_(std::move(directory)),
          fuse_("ppdev", directory_, "benchrig-ppdev", "", PpdevFileSystem::operations(),
                &file_system_) {
        fuse_.start();
    }

    // Runs on the caller's thread while requests may already be served, so it reads only the base
    // and name, which do not change, and leaves the claims alone.
    std::string ready() {
        std::string text = "ppdev: serving";
        const char* comma = " ";
        for (const ServedPort& port : file_system_.ports()) {
            text += comma + hex_text(port.base, 3) + " as " + directory_ + "/" + port.name;
            comma = ", ";
        }
        return text;
    }

  private:
    PpdevFileSystem file_system_;
    std::string directory_;
    // Last, so that it stops and unmounts before the file system goes.
    ServedFuse fuse_;
};

}  // namespace

std::unique_ptr<Service> start_ppdev(Served& served, std::string_view directory,
                                     std::string& ready) {
    std::vector<ServedPort> ports;
    // A name comes from the port's position, not its address: the list's size before the insertion
    // is its number, so the third port becomes parport2.
    for (const PortModel& port : served.model.parallel_port.ports)
        ports.push_back({port.base_address, "parport" + std::to_string(ports.size())});
    // Both conditions are needed: the model may list no ports, or may not have the family at all.
    // Throwing here happens before anything is mounted.
    if (ports.empty() || !served.model.has(Family::parallel_ports))
        throw std::runtime_error("ppdev: the bench has no parallel port to serve");
    auto service = std::make_unique<PpdevService>(served, std::move(ports), std::string(directory));
    // Set only after the constructor has mounted the directory, so a script that waits for this
    // line finds the files there.
    ready = service->ready();
    return service;
}

constinit const ServiceRow ppdev_service{
    .option = "--ppdev",
    .argument = "DIR",
    .summary =
        "the bench's parallel ports as files DIR/parport0, ... taking the ppdev ioctls "
        "(a FUSE file system mounted on the directory DIR)",
    .clients = Clients::own,
    .start = start_ppdev,
};

}  // namespace benchrig::serve
