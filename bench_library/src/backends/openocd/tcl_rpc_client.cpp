#include "backends/openocd/tcl_rpc_client.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace benchrig::openocd {

namespace {

constexpr char terminator = '\x1a';

}  // namespace

std::optional<TclRpcClient> TclRpcClient::connect(const std::string& host, int port,
                                                  Clock::time_point deadline, std::string& why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
        why = host + ": " + gai_strerror(error);
        return std::nullopt;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        why = std::string("socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    pollfd ready{fd.get(), POLLOUT, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, remaining_ms(deadline));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        why = "no answer in time";
        return std::nullopt;
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        why = std::strerror(error);
        return std::nullopt;
    }
    // Each command is one small write answered at once: never wait for more.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return TclRpcClient(std::move(fd));
}

bool TclRpcClient::wait(short events, Clock::time_point deadline) const {
    pollfd ready{fd_.get(), events, 0};
    while (true) {
        const int polled = ::poll(&ready, 1, remaining_ms(deadline));
        if (polled < 0 && errno == EINTR) continue;
        return polled > 0;
    }
}

RpcReply TclRpcClient::call(std::string_view command, Clock::time_point deadline) {
    // The reply's first character says which: 'R' and the result, or 'E'
    // and the error's message.
    request_.assign("if {[catch {");
    request_.append(command);
    request_.append("} r]} {set r \"E$r\"} else {set r \"R$r\"}");
    request_.push_back(terminator);
    std::string_view rest = request_;
    while (!rest.empty()) {
        const ssize_t sent = ::send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            rest.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) {
            if (!wait(POLLOUT, deadline)) return {RpcReply::Status::timeout, ""};
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET) return {RpcReply::Status::closed, ""};
        return {RpcReply::Status::failed, std::strerror(errno)};
    }
    reply_.clear();
    std::array<char, 8192> buffer;
    // The reply takes a round trip through OpenOCD and its adapter, so the
    // wait comes before the first read. A peer that keeps sending is read
    // until the deadline or the bound, whichever comes first.
    if (!wait(POLLIN, deadline)) return {RpcReply::Status::timeout, ""};
    while (true) {
        const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (got > 0) {
            reply_.append(buffer.data(), static_cast<std::size_t>(got));
            if (reply_.back() == terminator) break;
            if (reply_.size() > max_reply_bytes)
                return {RpcReply::Status::failed, "a reply of more than " +
                                                      std::to_string(max_reply_bytes) +
                                                      " bytes without its end mark (0x1a)"};
            if (Clock::now() >= deadline) return {RpcReply::Status::timeout, ""};
            continue;
        }
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return {RpcReply::Status::closed, ""};
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return {RpcReply::Status::failed, std::strerror(errno)};
        if (!wait(POLLIN, deadline)) return {RpcReply::Status::timeout, ""};
    }
    reply_.pop_back();
    if (reply_.empty()) return {RpcReply::Status::failed, "a reply without its mark"};
    const bool ran = reply_.front() == 'R';
    return {ran ? RpcReply::Status::result : RpcReply::Status::error, reply_.substr(1)};
}

}  // namespace benchrig::openocd
