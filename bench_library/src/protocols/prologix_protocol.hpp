// The Prologix controllers' protocol, for the library's client and the
// served gateway alike. Everything sent to the controller is lines ending
// in CR or LF: a line starting with "++" is a command to the controller,
// any other line is data for the addressed instrument, in which CR, LF, ESC
// and '+' are each sent after an ESC so that they stay data.
#ifndef BENCHRIG_PROTOCOLS_PROLOGIX_PROTOCOL_HPP
#define BENCHRIG_PROTOCOLS_PROLOGIX_PROTOCOL_HPP

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace benchrig::prologix {

inline constexpr char escape = 27;
// The longest read timeout the controller takes (++read_tmo_ms).
inline constexpr int max_read_timeout_ms = 3000;
// ++eos N: what the controller appends to the data it sends an instrument.
inline constexpr std::array<std::string_view, 4> eos_endings{"\r\n", "\r", "\n", ""};
// The secondary addresses of ++addr run from 96 (VISA's secondary 0).
inline constexpr int secondary_base = 96;

// The settings made at open: settings not saved to the controller's memory
// (the controller is not worn by them), controller mode, no reading after
// each write (which would make an instrument report -420 after a command
// without a reply), nothing appended to data (the library sends the
// instrument's own terminator), EOI with the last byte, and nothing added
// to what is read.
inline constexpr std::string_view open_commands =
    "++savecfg 0\n++mode 1\n++auto 0\n++eos 3\n++eoi 1\n++eot_enable 0\n";
// Asks the controller for its version line, which is sent as it stands
// every time: after whatever the controller sent before it.
inline constexpr std::string_view version_command = "++ver\n";
// Selected Device Clear to the addressed instrument, which empties its
// output queue.
inline constexpr std::string_view clear_command = "++clr\n";
// A serial poll of the addressed instrument, answered with its status
// byte in decimal on a line.
inline constexpr std::string_view serial_poll_command = "++spoll\n";

// `data` as one data line, its bytes escaped and an LF ending the line.
std::string data_line(std::string_view data);

// "++addr 22" or "++addr 22 96".
std::string address_command(int primary, std::optional<int> secondary);

// Splits what a controller receives into lines, undoing the escapes.
class LineReader {
  public:
    struct Line {
        std::string text;      // unescaped
        bool command = false;  // started with an unescaped "++"; `text` is what follows
    };

    // Takes the next bytes; call next() until it has no more lines.
    void feed(std::string_view bytes) { pending_.append(bytes); }
    std::optional<Line> next();
    // Bytes held for a line not yet ended.
    std::size_t held() const { return pending_.size(); }

  private:
    std::string pending_;
};

}  // namespace benchrig::prologix

#endif
