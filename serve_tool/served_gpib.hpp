// How the GPIB services reach the served instruments: only through the GPIB
// family's lock, held for one bus step, never across a wait (a slow
// instrument's reply, a timeout), so that clients of every service go on
// meanwhile.
//
// Every client of every GPIB service (a TCP connection, the pty's host) is a
// GpibClient, and a reply an instrument queues belongs to the client whose
// message produced it. The instrument keeps that reply while no other
// client comes to it, so that a client alone sees the instrument as it is
// (a reply left unread and written over raises -410, a read with none
// -420). Before another client's message or read reaches that instrument,
// the reply is taken off it into its owner's own queue, in the same hold of
// the lock, and the owner's later reads take it from there: no client's
// message discards another's reply, and no client reads another's.
#ifndef BENCHRIG_SERVE_SERVED_GPIB_HPP
#define BENCHRIG_SERVE_SERVED_GPIB_HPP

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "service.hpp"
#include "session_server.hpp"

namespace benchrig::serve {

// The instrument of the served bench at `address`, or null.
const Placement* served_instrument(const Served& served, int address);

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
    // queued for this client the instrument reports -420, as on a GPIB bus.
    std::optional<std::string> talk(int address, int timeout_ms, const Stop& stop);

    // What an instrument on its own network port does: takes `message` and
    // sends its reply when it is ready, unasked; nothing when the message
    // queued none or stop was raised.
    std::optional<std::string> answer(int address, std::string_view message, const Stop& stop);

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
