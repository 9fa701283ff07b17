// What each linux-gpib error (iberr) means for a call of the library: its
// result code, and whether it is a fault of the board (said once for all
// its instruments) or of one instrument. The table is `meanings` in
// linux_gpib_errors.cpp, one row per iberr linux-gpib documents; one it
// does not is BENCHRIG_E_INTERNAL. docs/real-instruments.md shows it.
//
// EABO of a read is its timeout, a result and no fault (no line); of a
// write, an ibclr or a serial poll (ibrsp) a fault. EOIP, EFSO, ESRQ and
// ETAB come only from calls the transport does not make (asynchronous and
// file transfers, waits, listener searches), and ESTB only from a serial
// poll whose status bytes the board's automatic polling lost (the kernel's
// EPIPE, no byte given): seen, they are a fault of linux-gpib's, said with
// the code.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_ERRORS_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_ERRORS_HPP

#include <string>
#include <string_view>

namespace benchrig::gpib_resources::linux_gpib {

enum class Whose { instrument, board };

struct ErrorMeaning {
    int iberr = 0;
    std::string_view name;     // "ENOL"
    std::string_view meaning;  // "no listener at the address"
    int result = 0;            // a BENCHRIG_E_* code
    Whose whose = Whose::instrument;
};

// The row of `iberr`; for one no row has, a row of its own with BENCHRIG_E_INTERNAL.
ErrorMeaning meaning_of(int iberr);

// What a failed call says in a fault line: "ibwrt failed with ENOL (no
// listener at the address)", and for EDVR the errno linux-gpib gave in
// ibcnt, with what to do about it on board `board_index`.
std::string failure_text(std::string_view call, int iberr, long count, int board_index);

}  // namespace benchrig::gpib_resources::linux_gpib

#endif
