// How the GPIB services reach the served instruments: only through the GPIB
// family's lock and its public interface (bench/gpib_bus.hpp), whatever
// back end the bus runs on.
//
// Every client of every GPIB service (a TCP connection, the pty's host, a
// usbtmc file's user) is a GpibClient, and a reply an instrument queues
// belongs to the client whose message produced it: no client's message
// discards another's reply, and no client reads another's. Before another
// client's message or read reaches that instrument, the reply is taken off
// it into its owner's own queue, in the same hold of the lock, and the
// owner's later reads take it from there.
//
// On the simulation the lock is held for one bus step, never across a wait
// (a slow instrument's reply, a timeout), and the bus tells whether an
// instrument holds a reply, so a client alone sees the instrument as it is
// (a reply left unread and written over raises -410, a read with none
// -420).
//
// A real bus cannot tell: a reply is known only by reading it. There a
// message that holds a query (protocols/program_message.hpp) leaves its
// reply owed to its client; the client's read takes it within its own
// timeout, and another client coming to the instrument first reads it for
// the owner, within the GPIB timeout (the lock is held while it waits).
// Only the client that wrote to an instrument last reads it: another with
// nothing queued waits out its timeout and gets nothing, since what the
// instrument would send is not its own. A reply that comes too late for
// its read stays its owner's, as the resources back end keeps it, until
// another client's message reaches the instrument (which clears it there).
#ifndef BENCHRIG_SERVE_SERVED_GPIB_HPP
#define BENCHRIG_SERVE_SERVED_GPIB_HPP

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "service.hpp"
#include "session_server.hpp"

namespace benchrig {
struct GpibTransfer;
}

namespace benchrig::serve {

// The instrument of the served bench at `address`, or null.
const Placement* served_instrument(const Served& served, int address);

// What one message may hold before it is taken as it stands, so that a
// client that never ends one cannot fill the server's memory.
inline constexpr std::size_t max_served_message = 1u << 20;

// Serves `instrument` to a client on `channel` that sends it messages ended
// by its input terminator (a raw SCPI socket, a serial line): each message
// goes to the instrument, and each reply is sent back as soon as it is
// ready, until the client goes or the server stops.
void serve_terminated_messages(Served& served, const Placement& instrument, const Channel& channel);

class GpibClient {
  public:
    explicit GpibClient(Served& served) : served_(served) {}
    // What the instruments still hold for this client is dropped.
    ~GpibClient();
    GpibClient(const GpibClient&) = delete;
    GpibClient& operator=(const GpibClient&) = delete;

    // A controller's write: `message` as one transfer to the instrument.
    void listen(int address, std::string_view message);

    // A controller's read within `timeout_ms`: the bytes the instrument
    // sends, its output terminator included, or nothing when none came in
    // time (after waiting that time out) or stop was raised. With nothing
    // queued for this client the simulated instrument reports -420, as on a
    // GPIB bus.
    std::optional<std::string> talk(int address, int timeout_ms, const Stop& stop);

    // What an instrument on its own network port does: takes `message` and
    // sends its reply when it is ready, unasked; nothing when the message
    // queued none or stop was raised.
    std::optional<std::string> answer(int address, std::string_view message, const Stop& stop);

    // A serial poll of `address` as this client sees it: the instrument's
    // status byte with MAV (bit 4) set when a reply of this client's is
    // ready, whoever else's the instrument holds; a BENCHRIG_E_* code as the
    // result when the bus has no serial poll there.
    GpibTransfer poll(int address);

    // A selected device clear of `address`: this client's replies there
    // are dropped, and the instrument cleared (another client's reply it
    // held taken to that client first); the result as the bus gives it.
    GpibTransfer clear(int address);

  private:
    struct Reply {
        std::string bytes;  // with the output terminator
        std::chrono::steady_clock::time_point ready;
    };
    class Bus;

    // How long until `reply` is ready, in milliseconds: 0 when it is.
    static int until_ready(const Reply& reply);

    Served& served_;
    // Replies taken off the instruments for this client, per address, in
    // the order they came; touched under the GPIB lock only, by whichever
    // client takes them off.
    std::map<int, std::deque<Reply>> set_aside_;
};

}  // namespace benchrig::serve

#endif
