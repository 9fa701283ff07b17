#include "backends/ppdev/ppdev_backend.hpp"

#include <memory>
#include <string>

#include "backends/ppdev/ppdev_device.hpp"
#include "backends/ppdev/ppdev_ports.hpp"

namespace benchrig::ppdev {

// What the file plugs into the ports follows the model's rules, checked for
// every back end (model/port_rules.hpp), so that the same file runs on the
// simulation by changing one line.
void check(const BenchModel&, const BackendSettings& settings, ModelFaults& faults) {
    for (const SettingKey& setting : ppdev::settings) {
        const std::string* path = settings.text(setting.key);
        if (path != nullptr && path->empty())
            faults.add(settings.path_of(setting.key), "an empty path");
    }
}

void build(const BenchModel& model, const BackendSettings& settings, BenchAssembly& assembly) {
    PortPlaces places;
    if (const std::string* root = settings.text("parport_root")) places.parport_root = *root;
    if (const std::string* dir = settings.text("device_directory")) places.device_directory = *dir;
    for (const PortModel& port : model.parallel_port.ports)
        places.listed.push_back({port.base_address, port.device});
    // The lock of the bench's ppdev devices: no other family takes it but a
    // JTAG cable on one of the ports, and port accesses never wait.
    auto devices = bench_devices(assembly);
    assembly.bench.ports.mutex = devices->mutex();
    assembly.bench.ports.backend = std::make_unique<PpdevPorts>(std::move(places), devices);
}

std::shared_ptr<PpdevDevices> bench_devices(BenchAssembly& assembly) {
    return assembly.shared<PpdevDevices>([] { return std::make_shared<PpdevDevices>(); });
}

}  // namespace benchrig::ppdev
