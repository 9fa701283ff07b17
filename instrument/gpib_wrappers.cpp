// GPIB wrapper functions.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include "instrument/output_buffer.h"
#include "instrument/wrappers.h"

static_assert(instrument::gpib_reply_capacity == BENCHRIG_GPIB_REPLY_CAPACITY,
              "the reply buffer is the size the library writes into");

void perl_set_debug_gpib(std::int32_t val) { set_debug_gpib(val); }

void perl_set_gpib_timeout(std::int32_t val) { set_gpib_timeout(val); }

void perl_gpib_write(std::int32_t address, const char* command) {
    gpib_write(address, command, static_cast<int>(std::strlen(command)));
}

SV* perl_gpib_read(std::int32_t address) {
    instrument::OutputBuffer<instrument::gpib_reply_capacity> reply;
    gpib_read(address, reply.data());
    return reply.to_scalar();
}

SV* perl_gpib_query(std::int32_t address, const char* command) {
    instrument::OutputBuffer<instrument::gpib_reply_capacity> reply;
    gpib_query(address, command, static_cast<int>(std::strlen(command)), reply.data());
    return reply.to_scalar();
}
