// Queues one long reply at the simulated supply and reads it in pieces of
// at most 1023 bytes until none is left; prints the pieces and the bytes.
//
//   reply_drain KIBIBYTES
//
// linear_reply_cost.pl runs it under callgrind for two lengths and counts the
// instructions of drain() alone.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

namespace {

// A query message of `kibibytes` whose reply, the supply's identity again
// and again, is longer still.
std::string long_query(long kibibytes) {
    std::string message;
    while (message.size() < static_cast<std::size_t>(kibibytes) * 1024) message += "*IDN?;";
    return message;
}

}  // namespace

// What is measured: every read of the reply, and nothing before it.
extern "C" [[gnu::noinline]] long drain(long* bytes) {
    std::array<char, BENCHRIG_GPIB_REPLY_CAPACITY> reply;
    long pieces = 0;
    for (;;) {
        const int got = gpib_read(BENCHRIG_SIM_SUPPLY_ADDRESS, reply.data());
        if (got <= 0) return pieces;
        ++pieces;
        *bytes += got;
        // A piece shorter than the most a read takes is the reply's last.
        if (got < BENCHRIG_GPIB_REPLY_CAPACITY - 1) return pieces;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reply_drain KIBIBYTES\n");
        return 2;
    }
    const std::string message = long_query(std::atol(argv[1]));
    if (set_gpib_timeout(0) != BENCHRIG_OK ||
        gpib_write(BENCHRIG_SIM_SUPPLY_ADDRESS, message.data(), static_cast<int>(message.size())) !=
            static_cast<int>(message.size())) {
        std::fprintf(stderr, "the long query was not taken\n");
        return 1;
    }
    long bytes = 0;
    const long pieces = drain(&bytes);
    std::printf("%ld pieces, %ld bytes\n", pieces, bytes);
    return pieces > 0 ? 0 : 1;
}
