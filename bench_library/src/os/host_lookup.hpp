// Resolves a host name to addresses within a deadline. An address written as
// numbers resolves at once; a name is looked up in the background
// (getaddrinfo_a), so that a slow name server holds a call up no longer than
// the connect time; a lookup still running when that is over carries on and
// serves the next call.
#ifndef BENCHRIG_OS_HOST_LOOKUP_HPP
#define BENCHRIG_OS_HOST_LOOKUP_HPP

#include <memory>
#include <string>
#include <vector>

#include "os/byte_stream.hpp"
#include "os/deadline.hpp"

namespace benchrig {

class HostLookup {
  public:
    explicit HostLookup(std::string host);
    ~HostLookup();
    HostLookup(HostLookup&&) noexcept;
    HostLookup& operator=(HostLookup&&) = delete;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    const std::string& host() const { return host_; }

    struct Result {
        std::vector<SocketAddress> addresses{};
        std::string cause{};  // why there are none
    };
    Result resolve(Deadline deadline);

  private:
    struct Pending;
    std::string host_;
    std::unique_ptr<Pending> pending_;
};

}  // namespace benchrig

#endif
