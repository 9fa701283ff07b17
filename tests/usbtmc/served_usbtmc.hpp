// A bench's instruments served as usbtmc device files from this test
// process (benchrig-serve's usbtmc service on a FUSE mount in a temporary
// directory), and a client's end of one: the calls a usbtmc client makes,
// each giving what the system call gave and errno. The mount goes with the
// object, whatever the test did.
#ifndef BENCHRIG_TESTS_USBTMC_SERVED_USBTMC_HPP
#define BENCHRIG_TESTS_USBTMC_SERVED_USBTMC_HPP

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assembly/build_bench.hpp"
#include "bench/bench.hpp"
#include "served_ports.hpp"
#include "usbtmc_service.hpp"

namespace benchrig_test {

class ServedUsbtmc {
  public:
    explicit ServedUsbtmc(benchrig::BenchModel model) {
        model.run_on_simulation();
        served_.model = std::move(model);
        served_.bench = benchrig::build_bench(served_.model);
        try {
            service_ = benchrig::serve::start_usbtmc(served_, directory_.path().string(), ready_);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    ~ServedUsbtmc() {
        service_.reset();
        if (mounted(directory_.path())) ::umount2(directory_.path().c_str(), MNT_DETACH);
    }
    ServedUsbtmc(const ServedUsbtmc&) = delete;
    ServedUsbtmc& operator=(const ServedUsbtmc&) = delete;

    const std::string& failure() const { return failure_; }
    const std::string& ready() const { return ready_; }
    std::filesystem::path root() const { return directory_.path(); }
    std::string device(int minor) const {
        return (directory_.path() / "dev" / ("usbtmc" + std::to_string(minor))).string();
    }
    // Writes "unplug usbtmcN" or "plug usbtmcN" to the control file.
    void control(const std::string& command) const {
        std::ofstream(directory_.path() / "control") << command << "\n";
    }

  private:
    TemporaryDirectory directory_;
    benchrig::serve::Served served_;
    std::unique_ptr<benchrig::serve::Service> service_;
    std::string ready_;
    std::string failure_;
};

// What one call gave: its result, and errno when it failed.
struct Call {
    long result = 0;
    int error = 0;
};

class UsbtmcClient {
  public:
    explicit UsbtmcClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)), open_error_(fd_ < 0 ? errno : 0) {}
    ~UsbtmcClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    UsbtmcClient(const UsbtmcClient&) = delete;
    UsbtmcClient& operator=(const UsbtmcClient&) = delete;

    int fd() const { return fd_; }
    int open_error() const { return open_error_; }

    Call write(const std::string& message) const {
        return done(::write(fd_, message.data(), message.size()));
    }
    // One read() of at most `count` bytes into `reply`.
    Call read(std::string& reply, std::size_t count = 4096) const {
        reply.assign(count, '\0');
        const Call call = done(::read(fd_, reply.data(), count));
        reply.resize(call.result > 0 ? static_cast<std::size_t>(call.result) : 0);
        return call;
    }
    template <typename T>
    Call ioctl(unsigned long command, T* argument) const {
        return done(::ioctl(fd_, command, argument));
    }
    Call ioctl(unsigned long command) const { return done(::ioctl(fd_, command)); }
    Call set_timeout(std::uint32_t ms) const { return ioctl(USBTMC_IOCTL_SET_TIMEOUT, &ms); }
    // The reply a query gets: one write and one read.
    std::string query(const std::string& message) const {
        std::string reply;
        if (write(message).result < 0) return "(write failed)";
        if (read(reply).result < 0) return "(read failed)";
        return reply;
    }

  private:
    static Call done(long result) { return {result, result < 0 ? errno : 0}; }

    int fd_;
    int open_error_;
};

// A test skips with BENCHRIG_SKIP_WITHOUT_FUSE(served) where no FUSE file
// system can be mounted (served_ports.hpp).

}  // namespace benchrig_test

#endif
