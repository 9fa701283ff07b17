// A build of the instrument library that does nothing: every function writes
// a short fixed reply or scan-out where it has an output and returns a plain
// result. It has the real library's file name and soname, so that
// LD_LIBRARY_PATH puts it under the modules and the call-overhead benchmark
// measures the call path alone.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include <cstring>

namespace {

constexpr char reply_text[] = "1.000000E+00";
constexpr char scan_text[] = "01010101";

// Writes as many characters of the fixed scan-out as datain has, at most its
// eight, so that the text stays within a dataout of datain's length.
int write_scan_out(const char* datain, char* dataout) {
    if (datain == nullptr || dataout == nullptr) return BENCHRIG_E_NULL_POINTER;
    const std::size_t length = strnlen(datain, sizeof scan_text - 1);
    std::memcpy(dataout, scan_text, length);
    return static_cast<int>(length);
}

int write_reply(char* reply) {
    if (reply == nullptr) return BENCHRIG_E_NULL_POINTER;
    std::memcpy(reply, reply_text, sizeof reply_text);
    return BENCHRIG_OK;
}

}  // namespace

extern "C" {

int set_debug_gpib(int) { return BENCHRIG_OK; }
int set_gpib_timeout(int) { return BENCHRIG_OK; }
int gpib_write(int, const char*, int) { return BENCHRIG_OK; }
int gpib_read(int, char* reply) { return write_reply(reply); }
int gpib_query(int, const char*, int, char* reply) { return write_reply(reply); }
int jtag_set_debug(int) { return BENCHRIG_OK; }
int jtag_reset(void) { return BENCHRIG_OK; }
int jtag_set_clock(int clock_hz) { return clock_hz; }
int jtag_scan_ir(int, const char* datain, char* dataout) {
    const int length = write_scan_out(datain, dataout);
    if (length >= 0) dataout[length] = '\0';
    return length < 0 ? length : BENCHRIG_OK;
}
int jtag_scan_dr(int chain_length, const char* datain, char* dataout) {
    return jtag_scan_ir(chain_length, datain, dataout);
}
int read_parallel_port(unsigned int) { return 0x5A; }
int write_parallel_port(unsigned int, unsigned int) { return BENCHRIG_OK; }
int parallel_port_scan(int, int, int, const char* datain, char* dataout) {
    return write_scan_out(datain, dataout);
}
int VTXScanSetPin(unsigned int, int) { return BENCHRIG_OK; }
int VTXScanGetPin(unsigned int, signed char* level) {
    if (level == nullptr) return BENCHRIG_E_NULL_POINTER;
    *level = 1;
    return BENCHRIG_OK;
}
int VTXScanSetWaitTime(int) { return BENCHRIG_OK; }
}
