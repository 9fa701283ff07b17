// A fixed output buffer lent to the instrument library for one call: the
// reply buffer of the GPIB reads and the scan-out buffer of the JTAG scans.
#ifndef INSTRUMENT_OUTPUT_BUFFER_H
#define INSTRUMENT_OUTPUT_BUFFER_H

#include <cstddef>
#include <cstring>

#include "frame/perl_api.h"

namespace instrument {

inline constexpr std::size_t gpib_reply_capacity = 1024;
inline constexpr std::size_t jtag_scan_capacity = 1008;

// The library gets no capacity and promises a NUL-terminated text within the
// buffer. The buffer starts out as the empty text and its last byte is forced
// to NUL after the call, so a library that writes nothing, or writes no NUL,
// still yields a text that ends inside the buffer.
template <std::size_t Capacity>
class OutputBuffer {
  public:
    OutputBuffer() { bytes_[0] = '\0'; }
    char* data() { return bytes_; }

    // A new scalar holding the text up to the first NUL, as bytes; its one
    // reference belongs to the caller. The bytes are copied as they are (no
    // format is read), so it is what newSVpvf("%s") made of them, without
    // parsing the format.
    SV* to_scalar() {
        bytes_[Capacity - 1] = '\0';
        dTHX;
        return newSVpvn(bytes_, std::strlen(bytes_));
    }

  private:
    char bytes_[Capacity];
};

}  // namespace instrument

#endif
