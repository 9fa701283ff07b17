// The served serial instruments (benchrig-serve --asrl) in the test's own
// process: a bench's instruments each on a pty, linked from a temporary
// directory, for the tests of the served lines and of the library's serial
// transport against them.
#ifndef BENCHRIG_TESTS_SERIAL_LINE_SERVED_LINES_HPP
#define BENCHRIG_TESTS_SERIAL_LINE_SERVED_LINES_HPP

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "asrl_service.hpp"
#include "assembly/build_bench.hpp"

namespace benchrig_test {

class ServedLines {
  public:
    explicit ServedLines(benchrig::BenchModel model) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "benchrig-asrl-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        // A constructor that throws runs no destructor: the directory goes here.
        try {
            served_.model = std::move(model);
            served_.bench = benchrig::build_bench(served_.model);
            service_ = benchrig::serve::start_asrl_lines(served_, directory_.string(), ready_);
        } catch (...) {
            std::filesystem::remove_all(directory_);
            throw;
        }
    }
    ~ServedLines() {
        service_.reset();
        std::filesystem::remove_all(directory_);
    }
    std::string link(const std::string& name) const { return (directory_ / name).string(); }
    int served_side(const std::string& name) const { return service_->served_side(name); }
    const std::string& ready() const { return ready_; }

  private:
    std::filesystem::path directory_;
    benchrig::serve::Served served_;
    std::unique_ptr<benchrig::serve::AsrlService> service_;
    std::string ready_;
};

}  // namespace benchrig_test

#endif
