// Parallel-port wrapper functions.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include "instrument/wrappers.h"

std::int32_t perl_read_parallel_port(std::uint32_t address) { return read_parallel_port(address); }

// The byte reaches the library zero-extended, whatever a direct caller's
// compiler made of a wider value before the call.
void perl_write_parallel_port(std::uint32_t address, std::uint8_t value) {
    write_parallel_port(address, static_cast<unsigned int>(value));
}

std::int32_t perl_parallel_port_scan(std::int32_t si_pin, std::int32_t so_pin, std::int32_t clk_pin,
                                     const char* datain, char* dataout) {
    return parallel_port_scan(si_pin, so_pin, clk_pin, datain, dataout);
}
