#include "mdns/avahi.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace benchrig::mdns {

namespace {

// avahi's C interface, as its client library exports it; the handles are
// opaque, the numbers those of its headers.
struct AvahiPoll;
struct AvahiSimplePoll;
struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;
struct AvahiEntryGroup;
struct AvahiStringList;
struct AvahiAddress {
    int proto;
    union {
        std::uint8_t ipv6[16];
        std::uint32_t ipv4;
    } data;
};

constexpr int if_unspecified = -1;
constexpr int proto_inet = 0;
constexpr int proto_unspecified = -1;
enum ClientState { client_running = 2, client_collision = 3, client_failure = 100 };
enum BrowserEvent {
    browser_new = 0,
    browser_remove,
    browser_cache_exhausted,
    browser_all_for_now,
    browser_failure
};
enum ResolverEvent { resolver_found = 0, resolver_failure };
enum GroupState {
    group_uncommitted = 0,
    group_registering,
    group_established,
    group_collision,
    group_failure
};
constexpr int error_collision = -8;

using ClientCallback = void (*)(AvahiClient*, int state, void*);
using BrowserCallback = void (*)(AvahiServiceBrowser*, int interface, int protocol, int event,
                                 const char* name, const char* type, const char* domain, int flags,
                                 void*);
using ResolverCallback = void (*)(AvahiServiceResolver*, int interface, int protocol, int event,
                                  const char* name, const char* type, const char* domain,
                                  const char* host_name, const AvahiAddress* address,
                                  std::uint16_t port, AvahiStringList* txt, int flags, void*);
using GroupCallback = void (*)(AvahiEntryGroup*, int state, void*);

// The functions used, looked up once.
struct Library {
    AvahiSimplePoll* (*simple_poll_new)();
    const AvahiPoll* (*simple_poll_get)(AvahiSimplePoll*);
    int (*simple_poll_iterate)(AvahiSimplePoll*, int);
    void (*simple_poll_free)(AvahiSimplePoll*);
    AvahiThreadedPoll* (*threaded_poll_new)();
    const AvahiPoll* (*threaded_poll_get)(AvahiThreadedPoll*);
    int (*threaded_poll_start)(AvahiThreadedPoll*);
    int (*threaded_poll_stop)(AvahiThreadedPoll*);
    void (*threaded_poll_lock)(AvahiThreadedPoll*);
    void (*threaded_poll_unlock)(AvahiThreadedPoll*);
    void (*threaded_poll_free)(AvahiThreadedPoll*);
    const char* (*strerror)(int);
    AvahiStringList* (*string_list_new_from_array)(const char**, int);
    AvahiStringList* (*string_list_get_next)(AvahiStringList*);
    std::uint8_t* (*string_list_get_text)(AvahiStringList*);
    std::size_t (*string_list_get_size)(AvahiStringList*);
    void (*string_list_free)(AvahiStringList*);
    char* (*alternative_service_name)(const char*);
    void (*free)(void*);
    AvahiClient* (*client_new)(const AvahiPoll*, int flags, ClientCallback, void*, int* error);
    void (*client_free)(AvahiClient*);
    int (*client_errno)(AvahiClient*);
    AvahiServiceBrowser* (*service_browser_new)(AvahiClient*, int interface, int protocol,
                                                const char* type, const char* domain, int flags,
                                                BrowserCallback, void*);
    int (*service_browser_free)(AvahiServiceBrowser*);
    AvahiServiceResolver* (*service_resolver_new)(AvahiClient*, int interface, int protocol,
                                                  const char* name, const char* type,
                                                  const char* domain, int address_protocol,
                                                  int flags, ResolverCallback, void*);
    int (*service_resolver_free)(AvahiServiceResolver*);
    AvahiEntryGroup* (*entry_group_new)(AvahiClient*, GroupCallback, void*);
    int (*entry_group_add_service_strlst)(AvahiEntryGroup*, int interface, int protocol, int flags,
                                          const char* name, const char* type, const char* domain,
                                          const char* host, std::uint16_t port,
                                          AvahiStringList* txt);
    int (*entry_group_commit)(AvahiEntryGroup*);
    int (*entry_group_reset)(AvahiEntryGroup*);
    int (*entry_group_free)(AvahiEntryGroup*);
};

template <typename F>
bool look_up(void* handle, const char* name, F& function, std::string& missing) {
    void* found = dlsym(handle, name);
    if (found == nullptr) {
        missing = name;
        return false;
    }
    function = reinterpret_cast<F>(found);
    return true;
}

struct Loaded {
    Library library{};
    std::string failure{};
};

Loaded load() {
    Loaded loaded;
    // Both stay loaded for the process: avahi's D-Bus connection keeps
    // pointers into them.
    void* common = dlopen("libavahi-common.so.3", RTLD_NOW | RTLD_LOCAL);
    void* client = common ? dlopen("libavahi-client.so.3", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (common == nullptr || client == nullptr) {
        const char* why = dlerror();
        loaded.failure = std::string("avahi's client library is not installed (") +
                         (why ? why : "libavahi-client.so.3") + "; Debian: libavahi-client3)";
        return loaded;
    }
    Library& l = loaded.library;
    std::string missing;
    const bool all =
        look_up(common, "avahi_simple_poll_new", l.simple_poll_new, missing) &&
        look_up(common, "avahi_simple_poll_get", l.simple_poll_get, missing) &&
        look_up(common, "avahi_simple_poll_iterate", l.simple_poll_iterate, missing) &&
        look_up(common, "avahi_simple_poll_free", l.simple_poll_free, missing) &&
        look_up(common, "avahi_threaded_poll_new", l.threaded_poll_new, missing) &&
        look_up(common, "avahi_threaded_poll_get", l.threaded_poll_get, missing) &&
        look_up(common, "avahi_threaded_poll_start", l.threaded_poll_start, missing) &&
        look_up(common, "avahi_threaded_poll_stop", l.threaded_poll_stop, missing) &&
        look_up(common, "avahi_threaded_poll_lock", l.threaded_poll_lock, missing) &&
        look_up(common, "avahi_threaded_poll_unlock", l.threaded_poll_unlock, missing) &&
        look_up(common, "avahi_threaded_poll_free", l.threaded_poll_free, missing) &&
        look_up(common, "avahi_strerror", l.strerror, missing) &&
        look_up(common, "avahi_string_list_new_from_array", l.string_list_new_from_array,
                missing) &&
        look_up(common, "avahi_string_list_get_next", l.string_list_get_next, missing) &&
        look_up(common, "avahi_string_list_get_text", l.string_list_get_text, missing) &&
        look_up(common, "avahi_string_list_get_size", l.string_list_get_size, missing) &&
        look_up(common, "avahi_string_list_free", l.string_list_free, missing) &&
        look_up(common, "avahi_alternative_service_name", l.alternative_service_name, missing) &&
        look_up(common, "avahi_free", l.free, missing) &&
        look_up(client, "avahi_client_new", l.client_new, missing) &&
        look_up(client, "avahi_client_free", l.client_free, missing) &&
        look_up(client, "avahi_client_errno", l.client_errno, missing) &&
        look_up(client, "avahi_service_browser_new", l.service_browser_new, missing) &&
        look_up(client, "avahi_service_browser_free", l.service_browser_free, missing) &&
        look_up(client, "avahi_service_resolver_new", l.service_resolver_new, missing) &&
        look_up(client, "avahi_service_resolver_free", l.service_resolver_free, missing) &&
        look_up(client, "avahi_entry_group_new", l.entry_group_new, missing) &&
        look_up(client, "avahi_entry_group_add_service_strlst", l.entry_group_add_service_strlst,
                missing) &&
        look_up(client, "avahi_entry_group_commit", l.entry_group_commit, missing) &&
        look_up(client, "avahi_entry_group_reset", l.entry_group_reset, missing) &&
        look_up(client, "avahi_entry_group_free", l.entry_group_free, missing);
    if (!all) loaded.failure = "avahi's client library lacks " + missing;
    return loaded;
}

const Loaded& avahi() {
    static const Loaded loaded = load();
    return loaded;
}

std::string daemon_failure(const Library& l, int error) {
    return std::string("cannot reach avahi-daemon (") + l.strerror(error) +
           "; it runs on the D-Bus system bus)";
}

std::string interface_name(int index) {
    char name[IF_NAMESIZE] = {};
    if (index < 0 || if_indextoname(static_cast<unsigned>(index), name) == nullptr)
        return std::to_string(index);
    return name;
}

// A browse in progress: its browsers, the resolvers still out, what came.
struct Browse {
    const Library& l;
    AvahiClient* client = nullptr;
    std::vector<AvahiServiceBrowser*> browsers{};
    std::size_t browsers_done = 0;
    std::size_t resolving = 0;
    Browsed result{};
    bool failed = false;
};

void resolved(AvahiServiceResolver* resolver, int interface, int, int event, const char* name,
              const char* type, const char*, const char* host_name, const AvahiAddress* address,
              std::uint16_t port, AvahiStringList* txt, int, void* data) {
    Browse& b = *static_cast<Browse*>(data);
    --b.resolving;
    if (event == resolver_found && address != nullptr && address->proto == proto_inet) {
        FoundService found;
        found.type = type;
        found.name = name;
        found.host_name = host_name ? host_name : "";
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address->data.ipv4, text, sizeof text);
        found.address = text;
        found.port = port;
        found.interface = interface_name(interface);
        for (AvahiStringList* s = txt; s != nullptr; s = b.l.string_list_get_next(s)) {
            found.txt.emplace_back(reinterpret_cast<const char*>(b.l.string_list_get_text(s)),
                                   b.l.string_list_get_size(s));
        }
        // The same instance seen on another interface is the same service.
        const bool known = std::any_of(
            b.result.services.begin(), b.result.services.end(), [&](const FoundService& s) {
                return s.type == found.type && s.name == found.name && s.address == found.address &&
                       s.port == found.port;
            });
        if (!known) b.result.services.push_back(std::move(found));
    } else if (event != resolver_found) {
        b.result.unresolved.push_back(std::string(name) + " (" + type +
                                      "): " + b.l.strerror(b.l.client_errno(b.client)));
    }
    b.l.service_resolver_free(resolver);
}

void browsed(AvahiServiceBrowser*, int interface, int protocol, int event, const char* name,
             const char* type, const char* domain, int, void* data) {
    Browse& b = *static_cast<Browse*>(data);
    switch (event) {
        case browser_new:
            if (b.l.service_resolver_new(b.client, interface, protocol, name, type, domain,
                                         proto_inet, 0, resolved, &b) != nullptr)
                ++b.resolving;
            break;
        case browser_all_for_now:
            ++b.browsers_done;
            break;
        case browser_failure:
            b.failed = true;
            b.result.failure = std::string("browsing ") + (type ? type : "") +
                               " failed: " + b.l.strerror(b.l.client_errno(b.client));
            break;
        default:
            break;
    }
}

void client_state(AvahiClient*, int, void*) {}

}  // namespace

Browsed browse(std::span<const std::string_view> types, Deadline deadline) {
    const Loaded& loaded = avahi();
    Browse b{loaded.library};
    if (!loaded.failure.empty()) {
        b.result.failure = loaded.failure;
        return b.result;
    }
    const Library& l = loaded.library;
    AvahiSimplePoll* poll = l.simple_poll_new();
    if (poll == nullptr) {
        b.result.failure = "avahi: out of memory";
        return b.result;
    }
    int error = 0;
    b.client = l.client_new(l.simple_poll_get(poll), 0, client_state, nullptr, &error);
    if (b.client == nullptr) {
        b.result.failure = daemon_failure(l, error);
        l.simple_poll_free(poll);
        return b.result;
    }
    for (const std::string_view type : types) {
        const std::string name(type);
        if (AvahiServiceBrowser* browser = l.service_browser_new(
                b.client, if_unspecified, proto_inet, name.c_str(), nullptr, 0, browsed, &b))
            b.browsers.push_back(browser);
    }
    while (!b.failed && !deadline.passed()) {
        if (b.browsers_done >= b.browsers.size() && b.resolving == 0) break;
        if (l.simple_poll_iterate(poll, std::min(deadline.remaining_ms(), 100)) != 0) break;
    }
    for (AvahiServiceBrowser* browser : b.browsers) l.service_browser_free(browser);
    // Freeing the client frees the resolvers still out.
    l.client_free(b.client);
    l.simple_poll_free(poll);
    return b.result;
}

struct Publisher::State {
    const Library& l;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::vector<Offered> offered{};
    std::mutex mutex{};
    std::condition_variable changed{};
    int group_state = group_uncommitted;
    std::string failure{};

    ~State() {
        if (poll != nullptr) l.threaded_poll_stop(poll);
        if (group != nullptr) l.entry_group_free(group);
        if (client != nullptr) l.client_free(client);
        if (poll != nullptr) l.threaded_poll_free(poll);
    }

    // Adds every offered service to the group and commits it; with the
    // poll's lock held, or before its thread runs.
    int add_all() {
        for (Offered& o : offered) {
            std::vector<const char*> strings;
            for (const std::string& t : o.txt) strings.push_back(t.c_str());
            AvahiStringList* txt =
                l.string_list_new_from_array(strings.data(), static_cast<int>(strings.size()));
            int added = 0;
            // A name another host publishes already is replaced by avahi's
            // alternative ("NAME #2"), a bounded number of times.
            for (int tries = 0; tries < 10; ++tries) {
                added = l.entry_group_add_service_strlst(
                    group, o.interface_index, proto_unspecified, 0, o.name.c_str(), o.type.c_str(),
                    nullptr, nullptr, o.port, txt);
                if (added != error_collision) break;
                rename(o);
            }
            l.string_list_free(txt);
            if (added < 0) {
                failure =
                    "avahi-daemon refused " + o.name + " (" + o.type + "): " + l.strerror(added);
                return added;
            }
        }
        return l.entry_group_commit(group);
    }

    void rename(Offered& o) {
        char* other = l.alternative_service_name(o.name.c_str());
        if (other != nullptr) {
            o.name = other;
            l.free(other);
        }
    }

    void set(int state) {
        std::lock_guard lock(mutex);
        group_state = state;
        changed.notify_all();
    }
};

namespace {

void group_changed(AvahiEntryGroup* group, int state, void* data) {
    auto& s = *static_cast<Publisher::State*>(data);
    if (s.group == nullptr) s.group = group;
    if (state == group_collision) {
        // Another host took a name meanwhile: publish under other names.
        for (Offered& o : s.offered) s.rename(o);
        s.l.entry_group_reset(group);
        s.add_all();
        return;
    }
    if (state == group_failure) {
        std::lock_guard lock(s.mutex);
        s.failure = std::string("avahi-daemon dropped the services: ") +
                    s.l.strerror(s.l.client_errno(s.client));
    }
    s.set(state);
}

}  // namespace

std::unique_ptr<Publisher> Publisher::start(std::vector<Offered> offered, Deadline deadline,
                                            std::string& failure) {
    const Loaded& loaded = avahi();
    if (!loaded.failure.empty()) {
        failure = loaded.failure;
        return nullptr;
    }
    const Library& l = loaded.library;
    auto state = std::unique_ptr<State>(new State{l});
    state->offered = std::move(offered);
    state->poll = l.threaded_poll_new();
    if (state->poll == nullptr) {
        failure = "avahi: out of memory";
        return nullptr;
    }
    int error = 0;
    state->client =
        l.client_new(l.threaded_poll_get(state->poll), 0, client_state, nullptr, &error);
    if (state->client == nullptr) {
        failure = daemon_failure(l, error);
        return nullptr;
    }
    state->group = l.entry_group_new(state->client, group_changed, state.get());
    if (state->group == nullptr) {
        failure = daemon_failure(l, l.client_errno(state->client));
        return nullptr;
    }
    if (state->add_all() < 0) {
        failure = state->failure.empty() ? daemon_failure(l, l.client_errno(state->client))
                                         : state->failure;
        return nullptr;
    }
    if (l.threaded_poll_start(state->poll) < 0) {
        failure = "avahi: cannot start its thread";
        return nullptr;
    }
    {
        std::unique_lock lock(state->mutex);
        state->changed.wait_until(lock, deadline.when(), [&] {
            return state->group_state == group_established || state->group_state == group_failure;
        });
        if (state->group_state != group_established) {
            failure = !state->failure.empty()
                          ? state->failure
                          : "avahi-daemon did not establish the services in time";
            lock.unlock();
            return nullptr;
        }
    }
    return std::unique_ptr<Publisher>(new Publisher(std::move(state)));
}

Publisher::Publisher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Publisher::~Publisher() = default;

std::vector<std::string> Publisher::names() const {
    state_->l.threaded_poll_lock(state_->poll);
    std::vector<std::string> names;
    for (const Offered& o : state_->offered) names.push_back(o.name);
    state_->l.threaded_poll_unlock(state_->poll);
    return names;
}

int interface_of(std::string_view address) {
    in_addr wanted{};
    const std::string text(address);
    if (inet_pton(AF_INET, text.c_str(), &wanted) != 1 || wanted.s_addr == htonl(INADDR_ANY))
        return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    int index = -1;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (in->sin_addr.s_addr == wanted.s_addr) {
            index = static_cast<int>(if_nametoindex(a->ifa_name));
            break;
        }
    }
    freeifaddrs(list);
    return index;
}

}  // namespace benchrig::mdns
