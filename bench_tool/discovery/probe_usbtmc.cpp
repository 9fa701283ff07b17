// The USB probe: the usbtmc devices the kernel lists in sysfs, as the
// library's usbtmc transport looks them up (its own listing), each asked
// *IDN? through that transport.
#include <cstdio>

#include "backends/gpib_resources/usbtmc/usbtmc_lookup.hpp"
#include "discovery.hpp"
#include "identify.hpp"

namespace benchrig::discovery {

void probe_usbtmc(const Options& options, Deadline deadline, Discovered& found, KindRun& run) {
    const gpib_resources::UsbtmcListing listing =
        gpib_resources::listed_usbtmc_devices(options.usbtmc_sysfs_root);
    if (!listing.failure.empty()) {
        run.notes.push_back(listing.failure);
        run.summary = "no usbtmc devices listed";
        return;
    }
    // Where the library is to look them up too, when not where the kernel has them.
    if (options.usbtmc_sysfs_root != Options{}.usbtmc_sysfs_root)
        found.gpib_settings["usbtmc_sysfs_root"] = options.usbtmc_sysfs_root;
    if (options.usbtmc_devices != Options{}.usbtmc_devices)
        found.gpib_settings["usbtmc_device_directory"] = options.usbtmc_devices;
    std::size_t identified = 0;
    for (const gpib_resources::ListedUsbtmc& d : listing.devices) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "0x%04X::0x%04X", d.vendor_id, d.product_id);
        Finding f;
        f.kind = "usbtmc";
        // A device without a serial number cannot be named by a resource:
        // its device file is, which the writer gives as its `device`.
        f.resource = d.serial.empty() ? options.usbtmc_devices + "/" + d.name
                                      : "USB0::" + std::string(ids) + "::" + d.serial +
                                            "::" + std::to_string(d.interface_number) + "::INSTR";
        f.device = d.serial.empty();
        f.where = d.name + " in " + options.usbtmc_sysfs_root + "/class/usbmisc (" +
                  gpib_resources::usb_ids(d.vendor_id, d.product_id) +
                  (d.serial.empty() ? ", no serial number" : ", serial " + d.serial) +
                  ", interface " + std::to_string(d.interface_number) + ")";
        const int timeout = bounded_timeout(options.identity_timeout_ms, deadline);
        if (timeout <= 0) {
            f.failure = "not asked *IDN?: the probe's deadline had passed";
        } else {
            BackendSettings settings;
            for (const auto& [key, value] : found.gpib_settings) settings.values[key] = value;
            ProbeBus bus({{1, f.resource}}, {}, timeout, settings, f.device);
            const Identified got = bus.identify(1, timeout);
            f.identity = got.identity;
            f.failure = got.failure;
        }
        if (!f.identity.empty()) ++identified;
        found.findings.push_back(std::move(f));
    }
    run.summary = std::to_string(listing.devices.size()) + " device" +
                  (listing.devices.size() == 1 ? "" : "s") + ", " + std::to_string(identified) +
                  " identified";
}

}  // namespace benchrig::discovery
