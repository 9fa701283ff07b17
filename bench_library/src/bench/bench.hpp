// The bench: the back end of each family and the library's settings. The
// library holds one bench for the process, behind one mutex.
#ifndef BENCHRIG_BENCH_HPP
#define BENCHRIG_BENCH_HPP

#include <memory>
#include <mutex>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"
#include "bench/gpib_bus.hpp"
#include "bench/jtag_chain.hpp"
#include "bench/parallel_port.hpp"
#include "model/bench_model.hpp"

namespace benchrig {

struct BenchSettings {
    bool gpib_debug = false;
    int gpib_timeout_ms = BENCHRIG_GPIB_DEFAULT_TIMEOUT_MS;
    int jtag_debug = 0;
    int scan_wait_us = 0;
};

struct Bench {
    BenchSettings settings;
    bool refuses = false;  // the bench file could not be loaded: every call fails
    std::unique_ptr<GpibBus> gpib;
    std::unique_ptr<JtagChain> jtag;
    std::unique_ptr<ParallelPort> parallel_port;
};

// A bench whose every family is simulated, built from `model`.
Bench simulated_bench(const BenchModel& model);

struct LockedBench {
    std::unique_lock<std::mutex> lock;
    Bench& bench;
};

// The bench the library runs for `bench_file` (BENCHRIG_BENCH): the default
// bench when it is null or empty, else the bench that file describes, or a
// refusing bench after printing on stderr why the file could not be loaded.
Bench bench_for(const char* bench_file);

// The process's bench, locked for the caller. It is built on first use,
// from the bench file BENCHRIG_BENCH names or the default bench model.
LockedBench lock_bench();

// Whether the process's bench refuses every call, its file not loaded;
// builds the bench if no call has yet.
bool bench_refuses();

}  // namespace benchrig

#endif
