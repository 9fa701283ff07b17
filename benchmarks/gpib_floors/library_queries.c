/*
 * library_queries KIND [QUERIES]: what a GPIB transport's floor
 * (query_floor.c) is compared with, the same `*IDN?` queries through the
 * instrument library's gpib_query to the instrument at GPIB address 5 of the
 * bench file BENCHRIG_BENCH names: queries per second, the median of five
 * rounds of QUERIES (2000 unless given), printed as one CSV line
 * `KIND,queries_per_s`. Every reply is checked to start with the
 * instrument's maker.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

enum { rounds = 5, address = 5 };

static const char query[] = "*IDN?";

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void one_query(void) {
    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
    const int length = gpib_query(address, query, (int)(sizeof query - 1), reply);
    if (length < 8 || memcmp(reply, "Benchrig", 8) != 0) {
        fprintf(stderr, "gpib_query gave %d: %s\n", length, length > 0 ? reply : "");
        exit(1);
    }
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s KIND [QUERIES]\n", argv[0]);
        return 2;
    }
    const long queries = argc > 2 ? strtol(argv[2], NULL, 10) : 2000;
    /* The first query opens the instrument: outside the rounds. */
    one_query();
    double rates[rounds];
    for (int r = 0; r < rounds; ++r) {
        const double start = now();
        for (long i = 0; i < queries; ++i) one_query();
        rates[r] = (double)queries / (now() - start);
    }
    qsort(rates, rounds, sizeof rates[0], by_value);
    printf("%s,%.0f\n", argv[1], rates[rounds / 2]);
    return 0;
}
