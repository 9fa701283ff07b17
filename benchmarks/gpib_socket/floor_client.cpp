// The floor of the GPIB socket benchmark: the least a client can do for one
// SCPI query on a raw socket: one blocking send of the message with its
// terminator, blocking receives until the reply's terminator. No deadlines,
// no checks beyond the bytes.
//   floor_client HOST PORT QUERIES  ->  prints the queries per second
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_client HOST PORT QUERIES\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const long queries = std::atol(argv[3]);
    const char message[] = "*IDN?\n";
    char buffer[4096];
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < queries; ++i) {
        if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) != sizeof message - 1) return 1;
        std::size_t have = 0;
        while (have == 0 || buffer[have - 1] != '\n') {
            const ssize_t got = ::recv(fd, buffer + have, sizeof buffer - have, 0);
            if (got <= 0) return 1;
            have += static_cast<std::size_t>(got);
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", static_cast<double>(queries) / took.count());
    ::close(fd);
    return 0;
}
