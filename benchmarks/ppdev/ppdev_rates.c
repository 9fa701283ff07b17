/*
 * ppdev_rates FILE BENCH: register accesses and scan bits per second through
 * a served ppdev file FILE (benchrig-serve --ppdev), two ways in turn:
 *   floor    the shortest C loop of the ioctls a caller needs: PPRSTATUS for
 *            a read, PPWDATA for a write, and for each scan bit PPWDATA
 *            (serial in), PPRSTATUS (serial out), PPWDATA (clock up),
 *            PPWDATA (clock down), as parallel_port_scan moves pins 2, 10, 3;
 *   library  read_parallel_port, write_parallel_port and parallel_port_scan
 *            of the instrument library on the bench file BENCH, whose
 *            parallel ports run on the ppdev back end on FILE.
 * The library holds its claim until its process ends, so each of its rounds
 * runs in a child process; the floor claims and releases in each of its own.
 * Prints one CSV line per way: way,reads_per_s,writes_per_s,scan_bits_per_s
 * (the median of the rounds).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

enum { rounds = 5, accesses = 20000, scan_bits = 1000, scans = 5 };

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void die(const char *what) {
    perror(what);
    exit(1);
}

/* Reads, writes, scan bits per second. */
typedef struct {
    double reads, writes, bits;
} Rates;

static Rates floor_round(const char *file) {
    Rates rates;
    unsigned char value = 0;
    int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) die(file);
    double start = now();
    for (int i = 0; i < accesses; ++i)
        if (ioctl(fd, PPRSTATUS, &value) != 0) die("PPRSTATUS");
    rates.reads = accesses / (now() - start);
    start = now();
    for (int i = 0; i < accesses; ++i) {
        value = (unsigned char)(i & 0x01);
        if (ioctl(fd, PPWDATA, &value) != 0) die("PPWDATA");
    }
    rates.writes = accesses / (now() - start);
    start = now();
    for (int s = 0; s < scans; ++s) {
        for (int bit = 0; bit < scan_bits; ++bit) {
            unsigned char data = (unsigned char)(bit & 1); /* serial in on D0, clock D1 low */
            unsigned char status = 0;
            if (ioctl(fd, PPWDATA, &data) != 0 || ioctl(fd, PPRSTATUS, &status) != 0) die("scan");
            data |= 0x02;
            if (ioctl(fd, PPWDATA, &data) != 0) die("scan");
            data &= (unsigned char)~0x02;
            if (ioctl(fd, PPWDATA, &data) != 0) die("scan");
        }
    }
    rates.bits = (double)scans * scan_bits / (now() - start);
    ioctl(fd, PPRELEASE);
    close(fd);
    return rates;
}

static Rates library_round(void) {
    Rates rates;
    static char datain[scan_bits + 1], dataout[scan_bits + 1];
    /* Serial in changes on every bit, as in the floor's loop. */
    for (int i = 0; i < scan_bits; ++i) datain[i] = (i & 1) ? '1' : '0';
    memset(dataout, '0', scan_bits);
    if (read_parallel_port(0x379) < 0) {
        fprintf(stderr, "the library cannot reach the port\n");
        exit(1);
    }
    double start = now();
    for (int i = 0; i < accesses; ++i)
        if (read_parallel_port(0x379) < 0) exit(1);
    rates.reads = accesses / (now() - start);
    start = now();
    for (int i = 0; i < accesses; ++i)
        if (write_parallel_port(0x378, (unsigned)(i & 1)) != 0) exit(1);
    rates.writes = accesses / (now() - start);
    start = now();
    for (int s = 0; s < scans; ++s)
        if (parallel_port_scan(2, 10, 3, datain, dataout) != scan_bits) exit(1);
    rates.bits = (double)scans * scan_bits / (now() - start);
    return rates;
}

/* A library round in a child process of its own; its rates come back
 * through a pipe. */
static Rates library_round_in_child(void) {
    int ends[2];
    Rates rates;
    if (pipe(ends) != 0) die("pipe");
    pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        rates = library_round();
        if (write(ends[1], &rates, sizeof rates) != (ssize_t)sizeof rates) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    int status = 0;
    ssize_t got = read(ends[0], &rates, sizeof rates);
    close(ends[0]);
    waitpid(child, &status, 0);
    if (got != (ssize_t)sizeof rates || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "a library round failed\n");
        exit(1);
    }
    return rates;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *values) {
    qsort(values, rounds, sizeof *values, by_value);
    return values[rounds / 2];
}

static void print(const char *way, Rates *all) {
    double reads[rounds], writes[rounds], bits[rounds];
    for (int i = 0; i < rounds; ++i) {
        reads[i] = all[i].reads;
        writes[i] = all[i].writes;
        bits[i] = all[i].bits;
    }
    printf("%s,%.0f,%.0f,%.0f\n", way, median(reads), median(writes), median(bits));
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: ppdev_rates FILE BENCH\n");
        return 2;
    }
    setenv("BENCHRIG_BENCH", argv[2], 1);
    Rates floor_rates[rounds], library_rates[rounds];
    for (int i = 0; i < rounds; ++i) {
        floor_rates[i] = floor_round(argv[1]);
        library_rates[i] = library_round_in_child();
    }
    print("floor", floor_rates);
    print("library", library_rates);
    return 0;
}
