#include "bsdl/bsdl_library.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "bsdl/bsdl_reader.hpp"
#include "model/chain_detection.hpp"
#include "model/jtag_rules.hpp"

namespace benchrig {

namespace {

namespace fs = std::filesystem;

bool named_as_bsdl(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bsd" || extension == ".bsdl" || extension == ".bsm";
}

// The file's device, or why there is none, in `file`.
void read_file(const fs::path& path, std::uintmax_t size, LibraryFile& file) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof()) {
        file.fault = "it cannot be read";
        return;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    ReadBsdl read = read_bsdl(text);
    if (!read.device) {
        file.fault = !read.faults.empty() ? "line " + std::to_string(read.faults.front().line) +
                                                ": " + read.faults.front().message
                                          : "it " + read.package_fault;
        return;
    }
    JtagDeviceModel& device = *read.device;
    device.name = device.bsdl->entity;
    device.bsdl->file = file.name;
    ModelFaults faults;
    check_device(device, "", faults);
    if (!faults.empty()) {
        file.fault = faults.list().front().text();
        return;
    }
    file.device = std::move(device);
}

}  // namespace

std::vector<const LibraryFile*> BsdlLibrary::matching(std::uint32_t idcode) const {
    std::vector<const LibraryFile*> found;
    for (const LibraryFile& file : files) {
        if (file.device && matches_idcode(*file.device, idcode)) found.push_back(&file);
    }
    return found;
}

BsdlLibrary read_bsdl_library(std::span<const BsdlFolder> folders) {
    BsdlLibrary library;
    std::size_t bytes = 0;
    for (const BsdlFolder& folder : folders) {
        std::error_code error;
        std::vector<fs::path> paths;
        for (fs::directory_iterator it(folder.path, error), end; !error && it != end;
             it.increment(error)) {
            if (named_as_bsdl(it->path())) paths.push_back(it->path());
        }
        if (error) {
            library.faults.push_back("cannot read the folder " + folder.path + ": " +
                                     error.message());
            continue;
        }
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            if (library.files.size() == max_library_files) {
                library.faults.push_back(
                    "the folders hold more than " + std::to_string(max_library_files) +
                    " BSDL files; those after " + library.files.back().name + " are not read");
                return library;
            }
            LibraryFile& file = library.files.emplace_back();
            file.name = (fs::path(folder.written) / path.filename()).generic_string();
            const fs::file_status status = fs::status(path, error);
            const std::uintmax_t size =
                !error && fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
            if (error) {
                file.fault = error.message();
            } else if (!fs::is_regular_file(status)) {
                file.fault = "it is not a regular file";
            } else if (size > max_bsdl_file_size) {
                file.fault = "it is longer than " + std::to_string(max_bsdl_file_size >> 20) +
                             " MiB, more than a BSDL file holds";
            } else if ((bytes += size) > max_library_bytes) {
                library.faults.push_back("the folders' BSDL files hold more than " +
                                         std::to_string(max_library_bytes >> 20) +
                                         " MiB; those from " + file.name + " on are not read");
                library.files.pop_back();
                return library;
            } else {
                read_file(path, size, file);
            }
        }
    }
    return library;
}

}  // namespace benchrig
