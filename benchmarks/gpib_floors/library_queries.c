/*
 * library_queries KIND ADDRESS [QUERIES]: a GPIB transport's queries through
 * the instrument library, to set beside its floor (query_floor.c) on the
 * same served instrument: `*IDN?` queries of the instrument at ADDRESS per
 * second, on the bench file BENCHRIG_BENCH names (its GPIB family on the
 * resources back end, the instrument at that transport's resource), the
 * median of five rounds of QUERIES (2000 unless given), printed as one CSV
 * line `KIND,queries_per_s`. The first query, before the rounds, makes the
 * link (and checks the identity). Every reply is checked to start with the
 * instrument's maker.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

enum { rounds = 5 };

static const char query[] = "*IDN?";

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void ask(int address) {
    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
    const int result = gpib_query(address, query, (int)(sizeof query - 1), reply);
    if (result < 8 || memcmp(reply, "Benchrig", 8) != 0) {
        fprintf(stderr, "query of %d failed: %d \"%s\"\n", address, result, reply);
        exit(1);
    }
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s KIND ADDRESS [QUERIES]\n", argv[0]);
        return 2;
    }
    const int address = atoi(argv[2]);
    const long queries = argc > 3 ? strtol(argv[3], NULL, 10) : 2000;
    if (set_gpib_timeout(2000) != BENCHRIG_OK) return 1;
    ask(address);
    double rates[rounds];
    for (int r = 0; r < rounds; ++r) {
        const double start = now();
        for (long i = 0; i < queries; ++i) ask(address);
        rates[r] = (double)queries / (now() - start);
    }
    qsort(rates, rounds, sizeof rates[0], by_value);
    printf("%s,%.0f\n", argv[1], rates[rounds / 2]);
    return 0;
}
