/*
 * cable_scans FILE BENCH: JTAG scans per second through a DLC5 cable on a
 * served ppdev file FILE (benchrig-serve --ppdev of the built-in bench with
 * the cable on its port 0x3BC), two ways in turn:
 *   floor    the shortest C loop of the ioctls the scan needs, the same the
 *            parport_cable back end sends: for each TCK a PPWDATA with TCK
 *            low and TMS and TDI set, in Shift a PPRSTATUS for TDO, then a
 *            PPWDATA with TCK high; from Run-Test/Idle TMS 1 0 0 to
 *            Shift-DR, the bits, TMS 1 0 back, TCK low at the end;
 *   library  jtag_scan_dr of the instrument library on the bench file
 *            BENCH, whose chain runs on the parport_cable back end on FILE.
 * Two scan lengths: the chain's 65-bit IDCODE path and the longest scan,
 * 1007 bits. The library holds its claim until its process ends, so each of
 * its rounds runs in a child process; the floor claims and releases in each
 * of its own. Prints one CSV line per way and length:
 * way,bits,scans_per_s (the median of the rounds).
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

enum { rounds = 5, lengths = 2, longest = 1007 };
static const int bits_of[lengths] = {65, longest};
static const int scans_of[lengths] = {100, 10};

/* The DLC5's data pins: TDI D0, TCK D1, TMS D2, CTRL D3 held low, PROG D4
 * held high. */
enum { tdi_bit = 0x01, tck_bit = 0x02, tms_bit = 0x04, prog_bit = 0x10 };
/* Its TDO: Select, status bit 4. */
enum { tdo_bit = 0x10 };

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void die(const char *what) {
    perror(what);
    exit(1);
}

static void put(int fd, unsigned char value) {
    if (ioctl(fd, PPWDATA, &value) != 0) die("PPWDATA");
}

/* One TCK; TDO read before the rising edge when `tdo` is given. */
static void clock_tck(int fd, int tms, int tdi, int *tdo) {
    unsigned char data = (unsigned char)(prog_bit | (tms ? tms_bit : 0) | (tdi ? tdi_bit : 0));
    put(fd, data);
    if (tdo) {
        unsigned char status = 0;
        if (ioctl(fd, PPRSTATUS, &status) != 0) die("PPRSTATUS");
        *tdo = (status & tdo_bit) != 0;
    }
    put(fd, (unsigned char)(data | tck_bit));
}

static void floor_scan(int fd, const char *bits, int count, char *out) {
    clock_tck(fd, 1, 0, NULL);
    clock_tck(fd, 0, 0, NULL);
    clock_tck(fd, 0, 0, NULL);
    for (int i = 0; i < count; ++i) {
        int tdo = 0;
        clock_tck(fd, i + 1 == count, bits[count - 1 - i] == '1', &tdo);
        out[count - 1 - i] = tdo ? '1' : '0';
    }
    clock_tck(fd, 1, 0, NULL);
    clock_tck(fd, 0, 0, NULL);
    put(fd, prog_bit);
}

static double floor_round(const char *file, int length) {
    static char bits[longest + 1], out[longest + 1];
    memset(bits, '0', (size_t)bits_of[length]);
    int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) die(file);
    /* From Test-Logic-Reset to Run-Test/Idle, where the scans start. */
    for (int i = 0; i < 5; ++i) clock_tck(fd, 1, 0, NULL);
    clock_tck(fd, 0, 0, NULL);
    double start = now();
    for (int s = 0; s < scans_of[length]; ++s) floor_scan(fd, bits, bits_of[length], out);
    double rate = scans_of[length] / (now() - start);
    ioctl(fd, PPRELEASE);
    close(fd);
    return rate;
}

static double library_round(int length) {
    static char bits[longest + 1];
    memset(bits, '0', (size_t)bits_of[length]);
    bits[bits_of[length]] = '\0';
    char out[longest + 16];
    /* The first call claims the port and checks the chain. */
    if (jtag_reset() != 0) {
        fprintf(stderr, "the library cannot reach the chain\n");
        exit(1);
    }
    jtag_scan_dr(bits_of[length], bits, out);
    double start = now();
    for (int s = 0; s < scans_of[length]; ++s) {
        jtag_scan_dr(bits_of[length], bits, out);
        if (strncmp(out, "ERROR", 5) == 0) {
            fprintf(stderr, "%s\n", out);
            exit(1);
        }
    }
    return scans_of[length] / (now() - start);
}

/* A library round in a child process of its own; its rate comes back
 * through a pipe. */
static double library_round_in_child(int length) {
    int ends[2];
    double rate = 0;
    if (pipe(ends) != 0) die("pipe");
    pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        rate = library_round(length);
        if (write(ends[1], &rate, sizeof rate) != (ssize_t)sizeof rate) _exit(1);
        _exit(0);
    }
    close(ends[1]);
    int status = 0;
    ssize_t got = read(ends[0], &rate, sizeof rate);
    close(ends[0]);
    waitpid(child, &status, 0);
    if (got != (ssize_t)sizeof rate || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "a library round failed\n");
        exit(1);
    }
    return rate;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *values) {
    qsort(values, rounds, sizeof *values, by_value);
    return values[rounds / 2];
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: cable_scans FILE BENCH\n");
        return 2;
    }
    setenv("BENCHRIG_BENCH", argv[2], 1);
    for (int length = 0; length < lengths; ++length) {
        double floor_rates[rounds], library_rates[rounds];
        for (int i = 0; i < rounds; ++i) {
            floor_rates[i] = floor_round(argv[1], length);
            library_rates[i] = library_round_in_child(length);
        }
        printf("floor,%d,%.1f\n", bits_of[length], median(floor_rates));
        printf("library,%d,%.1f\n", bits_of[length], median(library_rates));
    }
    return 0;
}
