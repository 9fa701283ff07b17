/*
 * linux_gpib_rates [QUERIES]: `*IDN?` queries per second to the supply (GPIB
 * address 5) on board 0 of the libgpib.so.0 that LD_LIBRARY_PATH finds (the
 * stand-in of tests/linux_gpib_standin, which serves the built-in bench in
 * this process), two ways in turn:
 *   floor    the shortest C loop of the calls a client of linux-gpib needs:
 *            one ibwrt of the message, one ibrd of the reply, its length
 *            from ThreadIbcntl, on a descriptor of ibdev's;
 *   library  gpib_query of the instrument library, on the bench file that
 *            BENCHRIG_BENCH names, whose supply is GPIB0::5::INSTR behind
 *            linux-gpib board 0.
 * Five rounds of QUERIES (2000 unless given) each, taking turns; prints one
 * CSV line per way, `way,queries_per_s`, the median. Every reply is checked
 * to start with the instrument's maker.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

enum { rounds = 5, t3s = 12, supply_address = 5 };

static const char query[] = "*IDN?\n";

static int (*ibdev)(int, int, int, int, int, int);
static int (*ibwrt)(int, const void *, long);
static int (*ibrd)(int, void *, long);
static long (*ThreadIbcntl)(void);

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void check(const char *reply, long length) {
    if (length < 8 || memcmp(reply, "Benchrig", 8) != 0) {
        fprintf(stderr, "unexpected reply (%ld bytes): %.*s\n", length,
                (int)(length > 0 ? length : 0), reply);
        exit(1);
    }
}

static void *resolve(void *library, const char *name) {
    void *function = dlsym(library, name);
    if (function == NULL) {
        fprintf(stderr, "libgpib.so.0 has no %s\n", name);
        exit(1);
    }
    return function;
}

static double floor_round(int ud, long queries) {
    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
    const double start = now();
    for (long i = 0; i < queries; ++i) {
        if (ibwrt(ud, query, (long)(sizeof query - 1)) & 0x8000) {
            fprintf(stderr, "ibwrt failed\n");
            exit(1);
        }
        if (ibrd(ud, reply, (long)sizeof reply) & 0x8000) {
            fprintf(stderr, "ibrd failed\n");
            exit(1);
        }
        check(reply, ThreadIbcntl());
    }
    return (double)queries / (now() - start);
}

static double library_round(long queries) {
    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
    const double start = now();
    for (long i = 0; i < queries; ++i) {
        const int length = gpib_query(supply_address, query, (int)(sizeof query - 1), reply);
        check(reply, length);
    }
    return (double)queries / (now() - start);
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    const long queries = argc > 1 ? strtol(argv[1], NULL, 10) : 2000;
    void *library = dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load libgpib.so.0: %s\n", dlerror());
        return 1;
    }
    *(void **)&ibdev = resolve(library, "ibdev");
    *(void **)&ibwrt = resolve(library, "ibwrt");
    *(void **)&ibrd = resolve(library, "ibrd");
    *(void **)&ThreadIbcntl = resolve(library, "ThreadIbcntl");
    const int ud = ibdev(0, supply_address, 0, t3s, 1, 0);
    if (ud < 0) {
        fprintf(stderr, "ibdev failed\n");
        return 1;
    }
    double floor_rates[rounds], library_rates[rounds];
    for (int r = 0; r < rounds; ++r) {
        floor_rates[r] = floor_round(ud, queries);
        library_rates[r] = library_round(queries);
    }
    qsort(floor_rates, rounds, sizeof floor_rates[0], by_value);
    qsort(library_rates, rounds, sizeof library_rates[0], by_value);
    printf("floor,%.0f\nlibrary,%.0f\n", floor_rates[rounds / 2], library_rates[rounds / 2]);
    return 0;
}
