/*
 * sim_rates: what the simulated bench itself costs, through the library's C
 * functions on the built-in bench (BENCHRIG_BENCH is cleared).
 *
 *   sim_rates               one CSV line per kind of call,
 *                           kind,calls_per_s,min,max: the median of seven
 *                           rounds and their range; a scan counts its bits
 *   sim_rates KIND COUNT    COUNT calls of KIND in calls() after one warm-up
 *                           call, for callgrind --toggle-collect=calls
 *
 * The kinds: idn (gpib_query of *IDN? at 5), measure (MEAS:VOLT:DC? at 22),
 * scan_dr (a 1000-bit jtag_scan_dr), pins (VTXScanSetPin then
 * VTXScanGetPin, two calls).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Benchrig_JTAGUSB_GPIB32_PPort.h"

enum { rounds = 7, scan_bits = 1000 };

static char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
static char datain[scan_bits + 1];
static char dataout[BENCHRIG_JTAG_SCAN_CAPACITY];

static int call_idn(void) { return gpib_query(5, "*IDN?", 5, reply) > 0; }

static int call_measure(void) { return gpib_query(22, "MEAS:VOLT:DC?", 13, reply) > 0; }

static int call_scan_dr(void) { return jtag_scan_dr(scan_bits, datain, dataout) == scan_bits; }

static int call_pins(void) {
    static int level = 0;
    signed char read_back = 0;
    level ^= 1;
    return VTXScanSetPin(11, level) == 0 && VTXScanGetPin(1, &read_back) == 1 && read_back == level;
}

typedef struct {
    const char *name;
    int (*call)(void);
    long per_round; /* calls in one timed round */
    long units;     /* what one call counts for: 1, or the bits of a scan */
} Kind;

static const Kind kinds[] = {
    {"idn", call_idn, 200000, 1},
    {"measure", call_measure, 100000, 1},
    {"scan_dr", call_scan_dr, 200, scan_bits},
    {"pins", call_pins, 20000, 2},
};
enum { kind_count = sizeof kinds / sizeof kinds[0] };

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* What callgrind counts: nothing but the calls. */
__attribute__((noinline)) long calls(const Kind *kind, long count) {
    long good = 0;
    for (long i = 0; i < count; ++i) good += kind->call();
    return good;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static void fail(const Kind *kind) {
    fprintf(stderr, "sim_rates: a %s call failed\n", kind->name);
    exit(1);
}

int main(int argc, char **argv) {
    setenv("BENCHRIG_BENCH", "", 1);
    for (int i = 0; i < scan_bits; ++i) datain[i] = (i & 1) ? '1' : '0';
    if (jtag_reset() != 0) return 1;
    if (argc == 3) {
        for (int k = 0; k < kind_count; ++k) {
            if (strcmp(argv[1], kinds[k].name) != 0) continue;
            const long count = atol(argv[2]);
            if (!kinds[k].call()) fail(&kinds[k]);
            if (calls(&kinds[k], count) != count) fail(&kinds[k]);
            return 0;
        }
    }
    if (argc != 1) {
        fprintf(stderr, "usage: sim_rates [idn|measure|scan_dr|pins COUNT]\n");
        return 2;
    }
    for (int k = 0; k < kind_count; ++k) {
        const Kind *kind = &kinds[k];
        double rates[rounds];
        if (!kind->call()) fail(kind);
        for (int r = 0; r < rounds; ++r) {
            const double start = now();
            if (calls(kind, kind->per_round) != kind->per_round) fail(kind);
            rates[r] = (double)kind->per_round * (double)kind->units / (now() - start);
        }
        qsort(rates, rounds, sizeof *rates, by_value);
        printf("%s,%.0f,%.0f,%.0f\n", kind->name, rates[rounds / 2], rates[0], rates[rounds - 1]);
    }
    return 0;
}
