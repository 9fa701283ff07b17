#include "backends/gpib_resources/linux_gpib/linux_gpib_library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <mutex>

#include "os/fork_safe_mutex.hpp"

namespace benchrig::gpib_resources::linux_gpib {

namespace {

// The load is the process's, as dlopen's is: one for every bench and thread.
constinit ForkSafeMutex load_lock;
constinit Library functions;
Loaded loaded;
bool tried = false;

// The file dlopen found, for the line that refuses it.
std::string file_of(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        *map->l_name == '\0')
        return std::string(library_name);
    return map->l_name;
}

Loaded load() {
    Loaded result;
    void* handle = dlopen(library_name.data(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        result.why = error != nullptr ? error : "cannot load " + std::string(library_name);
        return result;
    }
    Library& library = functions;
    std::string missing;
    const auto resolve = [&]<typename Function>(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        if (function == nullptr && missing.empty()) missing = name;
    };
    resolve(library.ibdev, "ibdev");
    resolve(library.ibwrt, "ibwrt");
    resolve(library.ibrd, "ibrd");
    resolve(library.ibtmo, "ibtmo");
    resolve(library.ibclr, "ibclr");
    resolve(library.ibrsp, "ibrsp");
    resolve(library.ibconfig, "ibconfig");
    resolve(library.ibonl, "ibonl");
    resolve(library.ThreadIberr, "ThreadIberr");
    resolve(library.ThreadIbcntl, "ThreadIbcntl");
    if (!missing.empty()) {
        result.why = file_of(handle) + " has no " + missing +
                     ", which the library calls: it is no linux-gpib library, or one too old";
        library = {};
        dlclose(handle);
        return result;
    }
    // Never closed: descriptors of it stay open until the process ends.
    result.library = &library;
    return result;
}

}  // namespace

const Loaded& load_library() {
    std::lock_guard lock(load_lock);
    // A fork while another thread was loading: that load may be half done
    // in this child, so it is made again (dlopen of a loaded library gives
    // the same one).
    if (load_lock.take_fork_news().interrupted) tried = false;
    if (!tried) {
        loaded = load();
        tried = true;
    }
    return loaded;
}

}  // namespace benchrig::gpib_resources::linux_gpib
