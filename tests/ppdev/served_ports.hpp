// A bench's simulated ports served as ppdev files from this test process
// (the ppdev service of benchrig-serve on a FUSE mount in a temporary
// directory), for tests that reach them through the kernel's ioctl path.
// The mount goes with the object, whatever the test did.
#ifndef BENCHRIG_TESTS_PPDEV_SERVED_PORTS_HPP
#define BENCHRIG_TESTS_PPDEV_SERVED_PORTS_HPP

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "ppdev_service.hpp"
#include "ppdev_test_files.hpp"

namespace benchrig_test {

// Whether `directory` is a mount point now.
inline bool mounted(const std::filesystem::path& directory) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == directory.string()) return true;
    }
    return false;
}

class ServedPorts {
  public:
    // Serves the simulated ports of `model` on <temporary>/dev.
    explicit ServedPorts(benchrig::BenchModel model) {
        dev_ = directory_.path() / "dev";
        std::filesystem::create_directory(dev_);
        model.run_on_simulation();
        served_.model = std::move(model);
        served_.bench = benchrig::build_bench(served_.model);
        try {
            service_ = benchrig::serve::start_ppdev(served_, dev_.string(), ready_);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    ~ServedPorts() {
        stop();
        // Should the service have left its mount behind, it goes too.
        if (mounted(dev_)) ::umount2(dev_.c_str(), MNT_DETACH);
    }
    ServedPorts(const ServedPorts&) = delete;
    ServedPorts& operator=(const ServedPorts&) = delete;

    // Empty when serving; else why not. A machine without FUSE skips the
    // tests, except in CI, which has it.
    const std::string& failure() const { return failure_; }
    static bool must_run() { return std::getenv("CI") != nullptr; }

    // The file of the bench's port `index`, "<dir>/dev/parport0".
    std::string file(int index) const {
        return (dev_ / ("parport" + std::to_string(index))).string();
    }
    const std::filesystem::path& dev() const { return dev_; }
    const std::filesystem::path& root() const { return directory_.path(); }
    benchrig::Bench& bench() { return served_.bench; }
    const std::string& ready() const { return ready_; }
    // Stops serving: files still open get ENOTCONN from now on.
    void stop() { service_.reset(); }

  private:
    TemporaryDirectory directory_;
    std::filesystem::path dev_;
    benchrig::serve::Served served_;
    std::unique_ptr<benchrig::serve::Service> service_;
    std::string ready_;
    std::string failure_;
};

#define BENCHRIG_SKIP_WITHOUT_FUSE(served)                                            \
    do {                                                                              \
        if (!(served).failure().empty()) {                                            \
            if (benchrig_test::ServedPorts::must_run()) FAIL() << (served).failure(); \
            GTEST_SKIP() << (served).failure();                                       \
        }                                                                             \
    } while (false)

}  // namespace benchrig_test

#endif
