#include "bench/backend_fault.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace benchrig {

namespace {

std::atomic<BackendFaultSink> fault_sink{nullptr};

}  // namespace

void take_backend_faults(BackendFaultSink sink) { fault_sink.store(sink); }

void backend_fault_line(Family family, std::string_view backend, std::string_view cause) {
    std::string line = "benchrig: ";
    line.append(family_info(family).key).append(": ").append(backend).append(": ");
    line.append(cause);
    if (const BackendFaultSink sink = fault_sink.load()) {
        sink(line);
        return;
    }
    line.push_back('\n');
    // stderr is unbuffered: one fwrite is one write.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace benchrig
