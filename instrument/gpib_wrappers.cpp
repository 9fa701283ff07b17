// GPIB wrapper functions.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include <climits>

#include "instrument/output_buffer.h"
#include "instrument/wrappers.h"

static_assert(instrument::gpib_reply_capacity == BENCHRIG_GPIB_REPLY_CAPACITY,
              "the reply buffer is the size the library writes into");

namespace {

// The command's length up to its first NUL, as the library's int. A command
// longer than an int holds gets -1, which the library refuses as a bad
// length, never the low bits of its length, which would send only its start
// as if it were the whole command.
int command_length(const char* command) {
    const std::size_t length = std::strlen(command);
    return length > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(length);
}

}  // namespace

void perl_set_debug_gpib(std::int32_t val) { set_debug_gpib(val); }

void perl_set_gpib_timeout(std::int32_t val) { set_gpib_timeout(val); }

void perl_gpib_write(std::int32_t address, const char* command) {
    gpib_write(address, command, command_length(command));
}

SV* perl_gpib_read(std::int32_t address) {
    instrument::OutputBuffer<instrument::gpib_reply_capacity> reply;
    gpib_read(address, reply.data());
    return reply.to_scalar();
}

SV* perl_gpib_query(std::int32_t address, const char* command) {
    instrument::OutputBuffer<instrument::gpib_reply_capacity> reply;
    gpib_query(address, command, command_length(command), reply.data());
    return reply.to_scalar();
}
