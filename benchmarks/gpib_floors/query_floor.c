/*
 * query_floor KIND PATH [QUERIES]: the floor of a GPIB transport's queries,
 * the shortest C loop of the system calls a client needs, against a served
 * instrument: `*IDN?` queries per second, the median of five rounds of
 * QUERIES (2000 unless given), printed as one CSV line `KIND,queries_per_s`.
 *   asrl    PATH is a served serial line (benchrig-serve --asrl: DIR/<name>),
 *           opened raw: one write of the message, reads until the LF that
 *           ends the reply;
 *   usbtmc  PATH is a served usbtmc file (benchrig-serve --usbtmc:
 *           DIR/dev/usbtmcN): one write of the message, one read of the reply.
 * Every reply is checked to start with the instrument's maker.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { rounds = 5 };

static const char query[] = "*IDN?\n";

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void die(const char *what) {
    perror(what);
    exit(1);
}

static void check(const char *reply, ssize_t length) {
    if (length < 8 || memcmp(reply, "Benchrig", 8) != 0) {
        fprintf(stderr, "unexpected reply (%zd bytes): %.*s\n", length,
                (int)(length > 0 ? length : 0), reply);
        exit(1);
    }
}

static void asrl_query(int fd) {
    char reply[256];
    ssize_t length = 0;
    if (write(fd, query, sizeof query - 1) != (ssize_t)(sizeof query - 1)) die("write");
    while (length == 0 || reply[length - 1] != '\n') {
        const ssize_t got = read(fd, reply + length, sizeof reply - (size_t)length);
        if (got <= 0 || length + got >= (ssize_t)sizeof reply) die("read");
        length += got;
    }
    check(reply, length);
}

static void usbtmc_query(int fd) {
    char reply[256];
    if (write(fd, query, sizeof query - 1) != (ssize_t)(sizeof query - 1)) die("write");
    const ssize_t length = read(fd, reply, sizeof reply);
    if (length < 0) die("read");
    check(reply, length);
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[1], "asrl") != 0 && strcmp(argv[1], "usbtmc") != 0)) {
        fprintf(stderr, "usage: %s asrl|usbtmc PATH [QUERIES]\n", argv[0]);
        return 2;
    }
    const int asrl = strcmp(argv[1], "asrl") == 0;
    const long queries = argc > 3 ? strtol(argv[3], NULL, 10) : 2000;
    const int fd = open(argv[2], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) die(argv[2]);
    if (asrl) {
        struct termios t;
        if (tcgetattr(fd, &t) != 0) die("tcgetattr");
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        if (tcsetattr(fd, TCSANOW, &t) != 0) die("tcsetattr");
    }
    double rates[rounds];
    for (int r = 0; r < rounds; ++r) {
        const double start = now();
        for (long i = 0; i < queries; ++i) {
            if (asrl)
                asrl_query(fd);
            else
                usbtmc_query(fd);
        }
        rates[r] = (double)queries / (now() - start);
    }
    qsort(rates, rounds, sizeof rates[0], by_value);
    printf("%s,%.0f\n", argv[1], rates[rounds / 2]);
    close(fd);
    return 0;
}
