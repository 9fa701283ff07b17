// The parallel ports the Linux kernel lists under /proc/sys/dev/parport
// (or another root, for tests): each port's directory, parportN, holds its
// legacy base address in base-addr ("888\t1912\n": base, then the ECP
// registers' base, in decimal) and the device holding it now in
// devices/active ("none" while no driver or program has claimed it).
#ifndef BENCHRIG_BACKENDS_PPDEV_KERNEL_PORT_LIST_HPP
#define BENCHRIG_BACKENDS_PPDEV_KERNEL_PORT_LIST_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchrig::ppdev {

struct KernelPort {
    std::string name;       // "parport0", also the name of its device under /dev
    unsigned int base = 0;  // 0x378
};

struct KernelPortList {
    std::vector<KernelPort> ports{};  // in the order of their numbers
    std::string failure{};            // why the list could not be read; empty when it was
};

KernelPortList kernel_ports(std::string_view root);

// The port of `list` at `base`, or null.
const KernelPort* kernel_port_at(const KernelPortList& list, unsigned int base);

// What devices/active of port `name` says, without its newline; nothing
// when it cannot be read.
std::optional<std::string> active_device(std::string_view root, std::string_view name);

// "0x278 (parport0), 0x3BC (parport1)", or "none".
std::string listed_ports_text(const KernelPortList& list);

}  // namespace benchrig::ppdev

#endif
