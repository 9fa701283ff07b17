#include "trace/replaying_processes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace benchrig {

namespace {

flock byte_of(pid_t pid, short type) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(pid);
    lock.l_len = 1;
    return lock;
}

// The parent of process `pid` from /proc, or 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return 0;
    char text[512];
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // "pid (command) state ppid ...": the command may hold blanks and
    // parentheses, so the fields are counted from its last ')'.
    const char* after_command = std::strrchr(text, ')');
    int parent = 0;
    char state = 0;
    if (after_command == nullptr || std::sscanf(after_command + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return static_cast<pid_t>(parent);
}

// Deep enough for any chain of shells and scripts; a bound, so that a
// /proc that lies cannot keep the walk going.
constexpr int max_ancestors = 64;

}  // namespace

void mark_replayed_by_this_process(int fd) {
    flock lock = byte_of(::getpid(), F_RDLCK);
    static_cast<void>(::fcntl(fd, F_OFD_SETLK, &lock));
}

std::optional<pid_t> replaying_ancestor(int fd) {
    pid_t ancestor = ::getppid();
    for (int depth = 0; depth < max_ancestors && ancestor > 1; ++depth) {
        flock probe = byte_of(ancestor, F_WRLCK);
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return ancestor;
        ancestor = parent_of(ancestor);
    }
    return std::nullopt;
}

}  // namespace benchrig
