#include "os/host_lookup.hpp"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "os/system_cause.hpp"

namespace benchrig {

// One background lookup. getaddrinfo_a works on it until it is done, so it
// stays where it is until then.
struct HostLookup::Pending {
    std::string name;
    addrinfo hints{};
    gaicb request{};
};

namespace {

HostLookup::Result addresses_of(addrinfo* list) {
    HostLookup::Result result;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        result.addresses.push_back(address);
    }
    if (result.addresses.empty()) result.cause = "it has no address";
    return result;
}

addrinfo stream_hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

std::string lookup_cause(int status) {
    if (status == EAI_SYSTEM) return system_cause(errno);
    return gai_strerror(status);
}

}  // namespace

HostLookup::HostLookup(std::string host) : host_(std::move(host)) {}

HostLookup::HostLookup(HostLookup&&) noexcept = default;

HostLookup::~HostLookup() {
    // A lookup that cannot be called off still writes into its request when
    // it ends: that one is left to it.
    if (pending_ && gai_error(&pending_->request) == EAI_INPROGRESS &&
        gai_cancel(&pending_->request) == EAI_NOTCANCELED) {
        static_cast<void>(pending_.release());
        return;
    }
    if (pending_ && pending_->request.ar_result != nullptr)
        freeaddrinfo(pending_->request.ar_result);
}

HostLookup::Result HostLookup::resolve(Deadline deadline) {
    // Numbers need no name server and never block.
    const addrinfo numeric = stream_hints(AI_NUMERICHOST);
    addrinfo* list = nullptr;
    int status = getaddrinfo(host_.c_str(), nullptr, &numeric, &list);
    if (status == 0) {
        Result result = addresses_of(list);
        freeaddrinfo(list);
        return result;
    }
    if (!pending_) {
        pending_ = std::make_unique<Pending>();
        pending_->name = host_;
        pending_->hints = stream_hints(AI_ADDRCONFIG);
        pending_->request.ar_name = pending_->name.c_str();
        pending_->request.ar_request = &pending_->hints;
        gaicb* requests[] = {&pending_->request};
        status = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
        if (status != 0) {
            pending_.reset();
            return {{}, lookup_cause(status)};
        }
    }
    while (gai_error(&pending_->request) == EAI_INPROGRESS && !deadline.passed()) {
        const int left = deadline.remaining_ms();
        const timespec wait{left / 1000, static_cast<long>(left % 1000) * 1000000L};
        const gaicb* requests[] = {&pending_->request};
        gai_suspend(requests, 1, &wait);
    }
    status = gai_error(&pending_->request);
    if (status == EAI_INPROGRESS) return {{}, "the lookup did not finish in time"};
    Result result =
        status == 0 ? addresses_of(pending_->request.ar_result) : Result{{}, lookup_cause(status)};
    if (pending_->request.ar_result != nullptr) freeaddrinfo(pending_->request.ar_result);
    pending_.reset();
    return result;
}

}  // namespace benchrig
