// Files the ppdev tests lay out: a temporary directory that goes with its
// object, and the ports of a kernel's list in it.
#ifndef BENCHRIG_TESTS_PPDEV_PPDEV_TEST_FILES_HPP
#define BENCHRIG_TESTS_PPDEV_PPDEV_TEST_FILES_HPP

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace benchrig_test {

class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "benchrig-ppdev-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A port of a kernel's list under `root`, as /proc/sys/dev/parport has it:
// <root>/<name>/base-addr and <root>/<name>/devices/active.
inline void write_kernel_port(const std::filesystem::path& root, const std::string& name,
                              unsigned int base, std::string_view active) {
    const std::filesystem::path dir = root / name;
    std::filesystem::create_directories(dir / "devices");
    std::ofstream(dir / "base-addr") << base << "\t" << base + 0x400 << "\n";
    std::ofstream(dir / "devices" / "active") << active << "\n";
}

}  // namespace benchrig_test

#endif
