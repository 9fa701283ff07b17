// linux-gpib's user library, libgpib.so.0, loaded with dlopen at the first
// call that needs it and never linked: without it the modules load and every
// other transport works. Every function the transport calls is resolved at
// the load; a library that lacks one is refused, naming it.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_LIBRARY_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_LIBRARY_HPP

#include <string>
#include <string_view>

namespace benchrig::gpib_resources::linux_gpib {

inline constexpr std::string_view library_name = "libgpib.so.0";

// The calls, as linux-gpib's ib.h declares them. A call's status is the
// ibsta it returns, which linux-gpib keeps for the calling thread (what
// ThreadIbsta gives); its error and count are read with ThreadIberr and
// ThreadIbcntl, the calling thread's own, never from the globals iberr and
// ibcnt, which hold the last call of any thread.
struct Library {
    int (*ibdev)(int board_index, int pad, int sad, int timo, int send_eoi, int eos) = nullptr;
    int (*ibwrt)(int ud, const void* data, long count) = nullptr;
    int (*ibrd)(int ud, void* buffer, long count) = nullptr;
    int (*ibtmo)(int ud, int timeout) = nullptr;
    int (*ibclr)(int ud) = nullptr;
    int (*ibrsp)(int ud, char* status_byte) = nullptr;
    int (*ibconfig)(int ud, int option, int value) = nullptr;
    int (*ibonl)(int ud, int online) = nullptr;
    int (*ThreadIberr)() = nullptr;
    long (*ThreadIbcntl)() = nullptr;
};

struct Loaded {
    const Library* library = nullptr;  // null when it could not be loaded
    std::string why{};  // then why: "libgpib.so.0: cannot open shared object file: ..."
};

// The library of this process, loaded by the first call (of any thread).
// A failed load is not tried again in the process.
const Loaded& load_library();

}  // namespace benchrig::gpib_resources::linux_gpib

#endif
