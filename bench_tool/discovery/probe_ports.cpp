// The parallel-port probe: the ports the kernel lists, as the ppdev back
// end finds them (its own list), for a parallel_ports family on ppdev.
#include "backends/ppdev/kernel_port_list.hpp"
#include "discovery.hpp"
#include "text/hex_text.hpp"

namespace benchrig::discovery {

void probe_parallel_ports(const Options& options, Deadline, Discovered& found, KindRun& run) {
    const ppdev::KernelPortList list = ppdev::kernel_ports(options.parport_root);
    if (!list.failure.empty()) {
        run.notes.push_back(options.parport_root + ": " + list.failure);
        run.summary = "no ports listed";
        return;
    }
    for (const ppdev::KernelPort& p : list.ports) {
        FoundPort port;
        port.base = p.base;
        port.device = options.parport_devices + "/" + p.name;
        port.where = options.parport_root + "/" + p.name;
        if (const auto active = ppdev::active_device(options.parport_root, p.name))
            port.where += " (held by: " + *active + ")";
        found.ports.push_back(std::move(port));
    }
    run.summary = std::to_string(list.ports.size()) + " port" +
                  (list.ports.size() == 1 ? "" : "s") + ": " + ppdev::listed_ports_text(list);
}

}  // namespace benchrig::discovery
