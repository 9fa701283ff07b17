// The files a bench file names, read from beside it on disk.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bench_file/bench_file.hpp"
#include "bsdl/bsdl_reader.hpp"

namespace benchrig {

std::string path_beside(const std::string& bench_path, const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path named(path);
    return (named.is_absolute() ? named : fs::path(bench_path).parent_path() / named).string();
}

IncludedFiles files_beside(std::string bench_path) {
    return [bench_path = std::move(bench_path)](const std::string& path) {
        namespace fs = std::filesystem;
        IncludedFile file;
        file.shown_name = path;
        const auto refused = [&](std::string why) {
            file.failure = std::move(why);
            return file;
        };
        if (path.empty()) return refused("the path is empty");
        if (path.find('\0') != std::string::npos) return refused("the path holds a NUL byte");
        try {
            const fs::path full = path_beside(bench_path, path);
            file.shown_name = full.lexically_normal().string();
            std::error_code error;
            const fs::file_status status = fs::status(full, error);
            if (error) return refused(error.message());
            // A FIFO or a device would be read without end, or block.
            if (!fs::is_regular_file(status)) return refused("it is not a regular file");
            const auto size = fs::file_size(full, error);
            if (error) return refused(error.message());
            if (size > max_bsdl_file_size)
                return refused("it is longer than " + std::to_string(max_bsdl_file_size >> 20) +
                               " MiB, more than a BSDL file holds");
            errno = 0;
            std::ifstream in(full, std::ios::binary);
            if (!in) return refused(errno != 0 ? std::strerror(errno) : "it cannot be opened");
            std::string text(static_cast<std::size_t>(size), '\0');
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<std::size_t>(in.gcount()));
            if (in.bad()) return refused("it cannot be read");
            file.text = std::move(text);
        } catch (const std::exception& e) {
            return refused(e.what());
        }
        return file;
    };
}

}  // namespace benchrig
