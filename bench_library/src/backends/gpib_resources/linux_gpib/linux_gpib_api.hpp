// The values of linux-gpib's C interface that the transport uses, as its
// gpib_user.h gives them (docs/linux-gpib-notes.md says where each comes
// from): the library is loaded with dlopen, so no header of it is needed.
#ifndef BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_API_HPP
#define BENCHRIG_BACKENDS_GPIB_RESOURCES_LINUX_GPIB_LINUX_GPIB_API_HPP

#include <array>
#include <cstddef>

namespace benchrig::gpib_resources::linux_gpib {

// The status bits a call gives (ibsta) that the transport reads.
inline constexpr int status_error = 0x8000;  // ERR: the call failed, iberr says why
inline constexpr int status_end = 0x2000;    // END: a read ended with EOI or the EOS byte

// iberr codes.
inline constexpr int EDVR = 0;
inline constexpr int ECIC = 1;
inline constexpr int ENOL = 2;
inline constexpr int EADR = 3;
inline constexpr int EARG = 4;
inline constexpr int ESAC = 5;
inline constexpr int EABO = 6;
inline constexpr int ENEB = 7;
inline constexpr int EDMA = 8;
inline constexpr int EOIP = 10;
inline constexpr int ECAP = 11;
inline constexpr int EFSO = 12;
inline constexpr int EBUS = 14;
inline constexpr int ESTB = 15;
inline constexpr int ESRQ = 16;
inline constexpr int ETAB = 20;

// The timeouts a descriptor waits, T10us (1) to T1000s (17), in
// microseconds; TNONE (0), which waits for ever, is never used.
inline constexpr std::array<long long, 18> t_value_us{
    0,      10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000, 300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
inline constexpr int longest_t_value = 17;  // T1000s

// An EOS byte ends a read as EOI does when the EOS mode has REOS.
inline constexpr int eos_ends_reads = 0x0400;  // REOS
// The ibconfig option that sets a descriptor's serial poll timeout, a
// T-value apart from ibtmo's, which ibrsp waits (IbcSPollTime).
inline constexpr int config_serial_poll_timeout = 0x18;
// A secondary address is given to ibdev as 0x60 + SAD; 0 for none.
inline constexpr int secondary_offset = 0x60;
// The boards linux-gpib has: 0 to 15 (GPIB_MAX_NUM_BOARDS).
inline constexpr int board_count = 16;

// The smallest T-value whose wait is not shorter than `us` microseconds,
// T1000s for a longer one (a call then waits again for what is left).
constexpr int t_value_at_least(long long us) {
    for (int t = 1; t < longest_t_value; ++t) {
        if (t_value_us[static_cast<std::size_t>(t)] >= us) return t;
    }
    return longest_t_value;
}

// Whether `t` is t_value_at_least(us), in two comparisons: the usual case of
// a call, whose timeout is the last one's.
constexpr bool is_t_value_of(int t, long long us) {
    if (t < 1 || t > longest_t_value) return false;
    const bool above_shorter = t == 1 || us > t_value_us[static_cast<std::size_t>(t - 1)];
    return above_shorter && (t == longest_t_value || us <= t_value_us[static_cast<std::size_t>(t)]);
}

}  // namespace benchrig::gpib_resources::linux_gpib

#endif
