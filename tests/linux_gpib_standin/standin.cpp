// A stand-in for linux-gpib's user library, libgpib.so.0, for tests of a
// client that loads it with dlopen: board gpib0 is the system controller
// of a simulated GPIB bus, the instruments of the bench file that
// BENCHRIG_GPIB_STANDIN_BENCH names (the built-in bench without it), built
// in this process the way benchrig-serve builds its bench. Each call
// answers as linux-gpib's does (docs/linux-gpib-notes.md): ibsta, iberr
// and ibcnt per thread and in the globals, the timeouts of the T-value
// table, END on EOI or on the EOS byte, and its errors: ENOL for a write
// nobody listens to, EABO when a read or a poll times out, EARG for a
// descriptor or an option that is not there, EDVR for a name no board or
// device has or a bench that does not load, ETAB for an address beyond 30,
// ECAP for what a board does not do here. Board-level transfers (ibcmd,
// reads and writes on the board) are not simulated: they give ECAP.
//
// For tests, not of linux-gpib: when BENCHRIG_GPIB_STANDIN_LOG names a file,
// every ibdev, ibtmo, ibclr and ibonl is appended to it as one line, "PID
// ibdev BOARD PAD SAD TIMO EOT EOS -> UD", "PID ibtmo UD T", "PID ibclr UD",
// "PID ibonl UD ONLINE", so that a test sees which process opened, set,
// cleared and released which descriptor.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assembly/build_bench.hpp"
#include "bench_file/bench_file.hpp"
#include "bench_file/default_bench.hpp"
#include "served_gpib.hpp"
#include "standin_api.h"

namespace {

using benchrig::serve::Served;

constexpr int max_boards = 16;           // GPIB_MAX_NUM_BOARDS
constexpr int max_descriptors = 0x1000;  // GPIB_CONFIGS_LENGTH
constexpr int max_address = 30;
constexpr int message_available = 0x10;  // MAV, the status byte's bit for output queued
constexpr unsigned int default_usec_timeout = 3000000;        // T3s, as ibfind's devices get
constexpr unsigned int default_spoll_usec_timeout = 1000000;  // T1s

// The T-value table: TNONE (none) to T1000s, in microseconds.
constexpr std::array<unsigned int, 18> timeout_usec{
    0,      10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000, 300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};

// A T-value's microseconds; one outside the table is TNONE, as linux-gpib
// takes it.
unsigned int usec_of(int timeout) {
    return timeout < 0 || timeout >= static_cast<int>(timeout_usec.size())
               ? 0
               : timeout_usec[static_cast<std::size_t>(timeout)];
}

// The smallest T-value that is not shorter than `usec`.
int timeout_of(unsigned int usec) {
    if (usec == 0) return standin_TNONE;
    for (std::size_t t = 1; t < timeout_usec.size(); ++t) {
        if (usec <= timeout_usec[t]) return static_cast<int>(t);
    }
    return standin_TNONE;
}

// A wait of `usec` on the simulated bus, whose clock counts milliseconds:
// rounded up, so that a timeout is never shorter than asked; none is for
// ever.
int wait_ms(unsigned int usec) {
    if (usec == 0) return INT_MAX;
    return static_cast<int>((usec + 999) / 1000);
}

struct Descriptor {
    bool board = false;
    int board_index = 0;
    int pad = 0;
    int sad = -1;  // none
    unsigned int usec_timeout = default_usec_timeout;
    unsigned int spoll_usec_timeout = default_spoll_usec_timeout;
    bool send_eoi = true;
    int eos = 0;
    int eos_flags = 0;
    bool end = false;
    bool timed_out = false;
    std::string name{};
    // The settings it was opened with, which ibonl(ud, 1) brings back.
    std::shared_ptr<const Descriptor> opened_with{};
};

struct Status {
    int sta = 0;
    int err = 0;
    long cnt = 0;
};

thread_local Status status;

// The bus as the devices on it hold it: what a talker still has of a reply
// it started, and a listener's message whose end has not come.
struct Device {
    std::string output;
    std::string input;
};

class Bus {
  public:
    static Bus& get() {
        static Bus bus;
        return bus;
    }
    // Why the bench did not load; empty when it did.
    const std::string& fault() const { return fault_; }
    Served& served() { return served_; }
    // The board is the one controller of the served bus.
    benchrig::serve::GpibClient& client() { return client_; }
    const benchrig::Placement* instrument(int pad) const {
        if (!fault_.empty()) return nullptr;
        return benchrig::serve::served_instrument(served_, pad);
    }
    bool has_instruments() const { return fault_.empty() && !served_.model.instruments.empty(); }
    Device& device(int pad) { return devices_[static_cast<std::size_t>(pad)]; }

    std::mutex table;  // the descriptors
    std::mutex io;     // the board: one transfer at a time, its waits included
    std::array<std::unique_ptr<Descriptor>, max_descriptors> descriptors{};

  private:
    Bus() {
        try {
            const char* file = std::getenv("BENCHRIG_GPIB_STANDIN_BENCH");
            if (file != nullptr && *file != '\0') {
                benchrig::ParsedBench parsed = benchrig::load_bench_file(file);
                if (!parsed.model) {
                    fault_ = parsed.diagnostics.empty() ? std::string(file)
                                                        : parsed.diagnostics.front().text();
                } else {
                    served_.model = std::move(*parsed.model);
                }
            } else {
                served_.model = benchrig::default_bench();
            }
            if (fault_.empty()) {
                served_.model.run_on_simulation();
                served_.bench = benchrig::build_bench(served_.model);
            }
        } catch (const std::exception& e) {
            fault_ = e.what();
        }
        if (!fault_.empty()) std::fprintf(stderr, "libgpib (stand-in): %s\n", fault_.c_str());
        auto board = std::make_unique<Descriptor>();
        board->board = true;
        board->name = "gpib0";
        descriptors[0] = std::move(board);
    }

    Served served_;
    benchrig::serve::GpibClient client_{served_};
    std::string fault_;
    std::array<Device, max_address + 1> devices_{};
};

// What a call ends with: the thread's status, copied to the globals.
int finish(int sta) {
    status.sta = sta;
    ibsta = status.sta;
    iberr = status.err;
    ibcntl = status.cnt;
    ibcnt = static_cast<int>(status.cnt);
    return sta;
}

// The status of a call on `d`: CMPL once it is over, END and TIMO as the
// transfer ended, CIC for the board, which is the system controller.
int done(const Descriptor& d, bool error = false) {
    int sta = standin_CMPL;
    if (d.board) sta |= standin_CIC;
    if (d.end) sta |= standin_END;
    if (d.timed_out) sta |= standin_TIMO;
    if (error) sta |= standin_ERR;
    return finish(sta);
}

int fail_on(Descriptor& d, int error) {
    status.err = error;
    return done(d, true);
}

// The descriptor `ud` names, the call's status cleared; null (with EARG
// set) when there is none.
Descriptor* enter(int ud) {
    status.err = 0;
    status.cnt = 0;
    Bus& bus = Bus::get();
    std::lock_guard lock(bus.table);
    if (ud < 0 || ud >= max_descriptors || !bus.descriptors[static_cast<std::size_t>(ud)]) {
        status.err = standin_EARG;
        return nullptr;
    }
    Descriptor* d = bus.descriptors[static_cast<std::size_t>(ud)].get();
    d->timed_out = false;
    return d;
}

bool is_eos(const Descriptor& d, char c) {
    const int mask = (d.eos_flags & standin_BIN) != 0 ? 0xff : 0x7f;
    return (static_cast<unsigned char>(c) & mask) == (d.eos & mask);
}

int new_device(Descriptor d) {
    if (d.pad < 0 || d.pad > max_address || d.sad > max_address) {
        status.err = standin_ETAB;
        finish(standin_ERR);
        return -1;
    }
    Bus& bus = Bus::get();
    if (!bus.fault().empty()) {
        status.err = standin_EDVR;
        status.cnt = ENOENT;
        finish(standin_ERR);
        return -1;
    }
    std::lock_guard lock(bus.table);
    for (int ud = max_boards; ud < max_descriptors; ++ud) {
        auto& slot = bus.descriptors[static_cast<std::size_t>(ud)];
        if (slot) continue;
        slot = std::make_unique<Descriptor>(d);
        slot->opened_with = std::make_shared<const Descriptor>(d);
        status.err = 0;
        status.cnt = 0;
        done(*slot);
        return ud;
    }
    status.err = standin_ETAB;
    finish(standin_ERR);
    return -1;
}

// Appends one line, the caller's pid and `format`, to the call log.
__attribute__((format(printf, 1, 2))) void log_call(const char* format, ...) {
    const char* file = std::getenv("BENCHRIG_GPIB_STANDIN_LOG");
    if (file == nullptr || *file == '\0') return;
    char line[160];
    int length = std::snprintf(line, sizeof line, "%d ", static_cast<int>(getpid()));
    va_list arguments;
    va_start(arguments, format);
    length += std::vsnprintf(line + length, sizeof line - static_cast<std::size_t>(length), format,
                             arguments);
    va_end(arguments);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof line - 1) return;
    line[length++] = '\n';
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    static_cast<void>(write(fd, line, static_cast<std::size_t>(length)));
    close(fd);
}

int open_device(int board_index, int pad, int sad, int timo, int send_eoi, int eosmode) {
    status.err = 0;
    status.cnt = 0;
    if (board_index < 0 || board_index >= max_boards) {
        status.err = standin_EARG;
        finish(standin_ERR);
        return -1;
    }
    if (board_index != 0) {
        // Only gpib0 opens. Board 1 stands for one of the configuration
        // that gpib_config has not set up (the driver's ENODEV when the
        // descriptor is opened), boards 2 to 15 for ones the configuration
        // does not name (no device file to open: ENOENT).
        status.err = standin_EDVR;
        status.cnt = board_index == 1 ? ENODEV : ENOENT;
        finish(standin_ERR);
        return -1;
    }
    Descriptor d;
    d.pad = pad;
    d.sad = sad - standin_sad_offset < 0 ? -1 : sad - standin_sad_offset;
    d.usec_timeout = usec_of(timo);
    d.send_eoi = send_eoi != 0;
    d.eos = eosmode & 0xff;
    d.eos_flags = eosmode & 0xff00;
    return new_device(d);
}

// Hands a complete message to the instrument at `pad`.
void deliver(int pad, const std::string& message) { Bus::get().client().listen(pad, message); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) volatile int ibsta = 0;
__attribute__((visibility("default"))) volatile int iberr = 0;
__attribute__((visibility("default"))) volatile int ibcnt = 0;
__attribute__((visibility("default"))) volatile long ibcntl = 0;

#define STANDIN_EXPORT __attribute__((visibility("default")))

STANDIN_EXPORT int ThreadIbsta(void) { return status.sta; }
STANDIN_EXPORT int ThreadIberr(void) { return status.err; }
STANDIN_EXPORT int ThreadIbcnt(void) { return static_cast<int>(status.cnt); }
STANDIN_EXPORT long ThreadIbcntl(void) { return status.cnt; }

STANDIN_EXPORT int ibdev(int board_index, int pad, int sad, int timo, int send_eoi, int eosmode) {
    const int ud = open_device(board_index, pad, sad, timo, send_eoi, eosmode);
    log_call("ibdev %d %d %d %d %d %d -> %d", board_index, pad, sad, timo, send_eoi, eosmode, ud);
    return ud;
}

STANDIN_EXPORT int ibfind(const char* name) {
    status.err = 0;
    status.cnt = 0;
    Bus& bus = Bus::get();
    const std::string_view wanted = name == nullptr ? "" : name;
    if (wanted == "gpib0") {
        done(*bus.descriptors[0]);
        return 0;
    }
    // Each instrument of the bench is a device section of the
    // configuration, named as the bench names it.
    if (bus.fault().empty()) {
        for (const benchrig::Placement& instrument : bus.served().model.instruments) {
            if (instrument.name != wanted || wanted.empty()) continue;
            Descriptor d;
            d.pad = instrument.address;
            d.name = instrument.name;
            return new_device(d);
        }
    }
    status.err = standin_EDVR;
    finish(standin_ERR);
    return -1;
}

STANDIN_EXPORT int ibwrt(int ud, const void* buffer, long count) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (d->board) return fail_on(*d, standin_ECAP);
    Bus& bus = Bus::get();
    std::lock_guard io(bus.io);
    d->end = false;
    // No device at all takes the addressing; with some on the bus, no one
    // takes the data at an address without an instrument.
    if (!bus.has_instruments() || d->sad >= 0 || bus.instrument(d->pad) == nullptr)
        return fail_on(*d, standin_ENOL);
    const std::string_view data(static_cast<const char*>(buffer),
                                count > 0 ? static_cast<std::size_t>(count) : 0);
    Device& device = bus.device(d->pad);
    // A new message ends the reply the instrument was sending.
    device.output.clear();
    const std::string& terminator = bus.instrument(d->pad)->model.input_terminator;
    std::size_t from = 0;
    while (from < data.size()) {
        std::size_t to = data.size();
        bool eoi = d->send_eoi;
        if ((d->eos_flags & standin_XEOS) != 0) {
            // EOI goes with each EOS byte, which ends the message there.
            for (std::size_t i = from; i < data.size(); ++i) {
                if (is_eos(*d, data[i])) {
                    to = i + 1;
                    eoi = true;
                    break;
                }
            }
        }
        device.input.append(data.substr(from, to - from));
        const bool terminated = device.input.size() >= terminator.size() &&
                                device.input.compare(device.input.size() - terminator.size(),
                                                     terminator.size(), terminator) == 0;
        if (eoi || terminated) {
            deliver(d->pad, device.input);
            device.input.clear();
        }
        from = to;
    }
    d->end = d->send_eoi && !data.empty();
    status.cnt = static_cast<long>(data.size());
    return done(*d);
}

STANDIN_EXPORT int ibrd(int ud, void* buffer, long count) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (d->board) return fail_on(*d, standin_ECAP);
    Bus& bus = Bus::get();
    std::lock_guard io(bus.io);
    d->end = false;
    if (!bus.has_instruments()) return fail_on(*d, standin_ENOL);
    Device& device = bus.device(d->pad);
    if (device.output.empty()) {
        // Nobody talks at an empty address: the read waits its timeout out.
        std::optional<std::string> reply;
        benchrig::serve::Stop never;
        if (d->sad < 0 && bus.instrument(d->pad) != nullptr) {
            reply = bus.client().talk(d->pad, wait_ms(d->usec_timeout), never);
        } else {
            never.sleep_ms(wait_ms(d->usec_timeout));
        }
        if (!reply) {
            d->timed_out = true;
            return fail_on(*d, standin_EABO);
        }
        device.output = std::move(*reply);
    }
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t size = std::min(wanted, device.output.size());
    bool end = size == device.output.size();  // EOI comes with the last byte
    if ((d->eos_flags & standin_REOS) != 0) {
        for (std::size_t i = 0; i < size; ++i) {
            if (is_eos(*d, device.output[i])) {
                size = i + 1;
                end = true;
                break;
            }
        }
    }
    std::memcpy(buffer, device.output.data(), size);
    device.output.erase(0, size);
    d->end = end && size > 0;
    status.cnt = static_cast<long>(size);
    return done(*d);
}

STANDIN_EXPORT int ibtmo(int ud, int timeout) {
    log_call("ibtmo %d %d", ud, timeout);
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (timeout < standin_TNONE || timeout > standin_T1000s) return fail_on(*d, standin_EARG);
    d->usec_timeout = usec_of(timeout);
    return done(*d);
}

STANDIN_EXPORT int ibclr(int ud) {
    log_call("ibclr %d", ud);
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (d->board) return fail_on(*d, standin_EARG);
    Bus& bus = Bus::get();
    std::lock_guard io(bus.io);
    // Selected device clear is a command: only a bus without any device
    // leaves it untaken.
    if (!bus.has_instruments()) return fail_on(*d, standin_ENOL);
    if (d->sad < 0 && bus.instrument(d->pad) != nullptr) {
        Device& device = bus.device(d->pad);
        device.output.clear();
        device.input.clear();
        auto gpib = bus.served().bench.lock_gpib();
        gpib.backend.device_clear(d->pad);
    }
    return done(*d);
}

STANDIN_EXPORT int ibrsp(int ud, char* status_byte) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (d->board) return fail_on(*d, standin_EARG);
    Bus& bus = Bus::get();
    std::lock_guard io(bus.io);
    if (!bus.has_instruments()) return fail_on(*d, standin_ENOL);
    std::optional<int> polled;
    if (d->sad < 0 && bus.instrument(d->pad) != nullptr) {
        auto gpib = bus.served().bench.lock_gpib();
        const benchrig::GpibTransfer poll = gpib.backend.serial_poll(d->pad);
        // What the board has not read yet of a reply is still the
        // instrument's output queue: MAV stays until the queue is empty.
        if (poll.result >= 0)
            polled = poll.result | (bus.device(d->pad).output.empty() ? 0 : message_available);
    }
    if (!polled) {
        benchrig::serve::Stop never;
        never.sleep_ms(wait_ms(d->spoll_usec_timeout));
        d->timed_out = true;
        return fail_on(*d, standin_EABO);
    }
    *status_byte = static_cast<char>(*polled);
    return done(*d);
}

STANDIN_EXPORT int ibln(int ud, int pad, int sad, short* found_listener) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (pad < 0 || pad > max_address ||
        (sad != 0 && (sad < standin_sad_offset || sad > standin_sad_offset + max_address)))
        return fail_on(*d, standin_EARG);
    *found_listener = sad == 0 && Bus::get().instrument(pad) != nullptr ? 1 : 0;
    return done(*d);
}

STANDIN_EXPORT int ibonl(int ud, int online) {
    log_call("ibonl %d %d", ud, online);
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    if (online != 0) {
        // Back to the settings it was opened with.
        if (const auto opened = d->opened_with) {
            *d = *opened;
            d->opened_with = opened;
        }
        return done(*d);
    }
    const int sta = done(*d);
    if (!d->board) {
        Bus& bus = Bus::get();
        std::lock_guard lock(bus.table);
        bus.descriptors[static_cast<std::size_t>(ud)].reset();
    }
    return sta;
}

STANDIN_EXPORT int ibeos(int ud, int eos) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    d->eos = eos & 0xff;
    d->eos_flags = eos & 0xff00;
    return done(*d);
}

STANDIN_EXPORT int ibeot(int ud, int send_eoi) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    d->send_eoi = send_eoi != 0;
    return done(*d);
}

STANDIN_EXPORT int ibask(int ud, int option, int* value) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    std::optional<int> answer;
    switch (option) {
        case standin_IbaPAD:
            answer = d->pad;
            break;
        case standin_IbaSAD:
            answer = d->sad < 0 ? 0 : standin_sad_offset + d->sad;
            break;
        case standin_IbaTMO:
            answer = timeout_of(d->usec_timeout);
            break;
        case standin_IbaEOT:
            answer = d->send_eoi ? 1 : 0;
            break;
        case standin_IbaEOSrd:
            answer = d->eos_flags & standin_REOS;
            break;
        case standin_IbaEOSwrt:
            answer = d->eos_flags & standin_XEOS;
            break;
        case standin_IbaEOScmp:
            answer = d->eos_flags & standin_BIN;
            break;
        case standin_IbaEOSchar:
            answer = d->eos;
            break;
        case standin_IbaBNA:
            answer = d->board_index;
            break;
        case standin_IbaReadAdjust:
        case standin_IbaWriteAdjust:
            answer = 0;
            break;
        case standin_IbaEndBitIsNormal:
            answer = 1;
            break;
        default:
            break;
    }
    if (!answer && d->board) {
        switch (option) {
            case standin_IbaSC:
            case standin_IbaSRE:
                answer = 1;
                break;
            case standin_IbaPPC:
            case standin_IbaAUTOPOLL:
                answer = 0;
                break;
            default:
                break;
        }
    } else if (!answer) {
        switch (option) {
            case standin_IbaREADDR:
            case standin_IbaUnAddr:
                answer = 0;
                break;
            case standin_IbaSPollTime:
                answer = timeout_of(d->spoll_usec_timeout);
                break;
            default:
                break;
        }
    }
    if (!answer) return fail_on(*d, standin_EARG);
    *value = *answer;
    return done(*d);
}

STANDIN_EXPORT int ibconfig(int ud, int option, int value) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    switch (option) {
        case standin_IbaPAD:
            if (value < 0 || value > max_address) return fail_on(*d, standin_EARG);
            d->pad = value;
            return done(*d);
        case standin_IbaSAD:
            if (value - standin_sad_offset > max_address) return fail_on(*d, standin_EARG);
            d->sad = value - standin_sad_offset < 0 ? -1 : value - standin_sad_offset;
            return done(*d);
        case standin_IbaTMO:
            return ibtmo(ud, value);
        case standin_IbaEOT:
            d->send_eoi = value != 0;
            return done(*d);
        case standin_IbaEOSrd:
        case standin_IbaEOSwrt:
        case standin_IbaEOScmp: {
            const int flag = option == standin_IbaEOSrd    ? standin_REOS
                             : option == standin_IbaEOSwrt ? standin_XEOS
                                                           : standin_BIN;
            d->eos_flags = value != 0 ? (d->eos_flags | flag) : (d->eos_flags & ~flag);
            return done(*d);
        }
        case standin_IbaEOSchar:
            if ((value & 0xff) != value) return fail_on(*d, standin_EARG);
            d->eos = value;
            return done(*d);
        case standin_IbaReadAdjust:
        case standin_IbaWriteAdjust:
            return value != 0 ? fail_on(*d, standin_ECAP) : done(*d);
        case standin_IbaEndBitIsNormal:
            return value == 0 ? fail_on(*d, standin_ECAP) : done(*d);
        case standin_IbaUnAddr:
        case standin_IbaREADDR:
            if (!d->board) return done(*d);
            break;
        case standin_IbaSPollTime:
            if (!d->board && value >= standin_TNONE && value <= standin_T1000s) {
                d->spoll_usec_timeout = usec_of(value);
                return done(*d);
            }
            break;
        default:
            break;
    }
    return fail_on(*d, standin_EARG);
}

STANDIN_EXPORT int ibsic(int ud) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    // Interface clear: only the board sends it.
    return d->board ? done(*d) : fail_on(*d, standin_EARG);
}

STANDIN_EXPORT int ibsre(int ud, int) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    return d->board ? done(*d) : fail_on(*d, standin_EARG);
}

STANDIN_EXPORT int ibcmd(int ud, const void*, long) {
    Descriptor* d = enter(ud);
    if (d == nullptr) return finish(standin_ERR);
    return fail_on(*d, d->board ? standin_ECAP : standin_EARG);
}

STANDIN_EXPORT const char* gpib_error_string(int error) {
    switch (error) {
        case standin_EDVR:
            return "EDVR 0: OS error";
        case standin_ECIC:
            return "ECIC 1: Board not controller in charge";
        case standin_ENOL:
            return "ENOL 2: No listeners";
        case standin_EADR:
            return "EADR 3: Improper addressing";
        case standin_EARG:
            return "EARG 4: Bad argument";
        case standin_ESAC:
            return "ESAC 5: Board not system controller";
        case standin_EABO:
            return "EABO 6: Operation aborted";
        case standin_ENEB:
            return "ENEB 7: Non-existent board";
        case standin_EDMA:
            return "EDMA 8: DMA error";
        case standin_EOIP:
            return "EOIP 10: IO operation in progress";
        case standin_ECAP:
            return "ECAP 11: Capability does not exist";
        case standin_EFSO:
            return "EFSO 12: File system error";
        case standin_EBUS:
            return "EBUS 14: Bus error";
        case standin_ESTB:
            return "ESTB 15: Lost status byte";
        case standin_ESRQ:
            return "ESRQ 16: SRQ stuck on";
        case standin_ETAB:
            return "ETAB 20: Table problem";
        default:
            return "unknown error";
    }
}

}  // extern "C"
