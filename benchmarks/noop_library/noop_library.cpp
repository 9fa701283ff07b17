// A build of the instrument library that does nothing: every function writes
// a short fixed reply or scan-out where it has an output and returns a plain
// result. It has the real library's file name and soname, so that
// LD_LIBRARY_PATH puts it under the modules and the call-overhead benchmark
// measures the call path alone. Its functions are made from the library's
// own list, each answering by the kinds of its parameters.
#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

#include <cstring>

#include "functions/library_functions.hpp"
#include "trace/call_table.hpp"

namespace {

constexpr char reply_text[] = "1.000000E+00";
constexpr char scan_text[] = "01010101";

// How a parameter reaches the library, as the library's list names it.
using Kind = benchrig::ParamKind;

// What one call does with each of its parameters: an output gets its fixed
// text (a scan-out as many characters as datain has, at most its eight, so
// that it stays within a dataout of datain's length), and the result is
// BENCHRIG_OK, the bits of a scan written in place, or 1 for a level read.
struct Answer {
    const char* datain = nullptr;
    int result = BENCHRIG_OK;

    std::size_t scan_length() const {
        return datain == nullptr ? 0 : strnlen(datain, sizeof scan_text - 1);
    }

    void take(int, Kind) {}
    void take(unsigned int, Kind) {}
    void take(const char* text, Kind) { datain = text; }
    void take(signed char* level, Kind) {
        if (level == nullptr) return;
        *level = 1;
        result = 1;
    }
    void take(char* out, Kind kind) {
        if (out == nullptr) return;
        const std::size_t length = scan_length();
        switch (kind) {
            case Kind::reply_buffer:
                std::memcpy(out, reply_text, sizeof reply_text);
                break;
            case Kind::scan_buffer:
                std::memcpy(out, scan_text, length);
                out[length] = '\0';
                break;
            default:  // the caller's own string, written in place within its length
                std::memcpy(out, scan_text, length);
                result = static_cast<int>(length);
                break;
        }
    }
};

}  // namespace

#define NOOP_TAKE(type, name, kind) answer.take(name, Kind::kind)
#define NOOP_FUNCTION(function, ...)                                       \
    int function(BENCHRIG_EACH(BENCHRIG_PARAM_DECLARATION, __VA_ARGS__)) { \
        Answer answer;                                                     \
        __VA_OPT__((BENCHRIG_EACH(NOOP_TAKE, __VA_ARGS__));)               \
        return answer.result;                                              \
    }

extern "C" {
BENCHRIG_LIBRARY_FUNCTIONS(NOOP_FUNCTION)
}
