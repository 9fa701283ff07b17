/*
 * Drives the stand-in libgpib.so.0 as a client of linux-gpib does: loads it
 * with dlopen("libgpib.so.0") (LD_LIBRARY_PATH names its directory),
 * resolves the functions with dlsym and checks what linux-gpib's
 * documented semantics say each call gives, on the built-in bench (the
 * supply at 5, the meter at 22, nobody at 7):
 *   standin_client_test bench   the calls on a bus with instruments
 *   standin_client_test empty   a bus without any (BENCHRIG_GPIB_STANDIN_BENCH
 *                               names a bench file of no instrument)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "standin_api.h"

static int failures = 0;

#define CHECK(condition, ...)                                                       \
    do {                                                                            \
        if (!(condition)) {                                                         \
            ++failures;                                                             \
            fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                           \
            fprintf(stderr, "\n");                                                  \
        }                                                                           \
    } while (0)

static struct {
    int (*ThreadIbsta)(void);
    int (*ThreadIberr)(void);
    int (*ThreadIbcnt)(void);
    long (*ThreadIbcntl)(void);
    int (*ibdev)(int, int, int, int, int, int);
    int (*ibfind)(const char *);
    int (*ibwrt)(int, const void *, long);
    int (*ibrd)(int, void *, long);
    int (*ibtmo)(int, int);
    int (*ibclr)(int);
    int (*ibonl)(int, int);
    int (*ibeos)(int, int);
    int (*ibeot)(int, int);
    int (*ibask)(int, int, int *);
    int (*ibconfig)(int, int, int);
    int (*ibrsp)(int, char *);
    int (*ibln)(int, int, int, short *);
    const char *(*gpib_error_string)(int);
    volatile int *ibsta;
    volatile int *iberr;
    volatile int *ibcnt;
} gpib;

static void load(void) {
    void *library = dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load libgpib.so.0: %s\n", dlerror());
        exit(1);
    }
#define RESOLVE(name)                                           \
    do {                                                        \
        *(void **)&gpib.name = dlsym(library, #name);           \
        if (gpib.name == NULL) {                                \
            fprintf(stderr, "libgpib.so.0 has no %s\n", #name); \
            exit(1);                                            \
        }                                                       \
    } while (0)
    RESOLVE(ThreadIbsta);
    RESOLVE(ThreadIberr);
    RESOLVE(ThreadIbcnt);
    RESOLVE(ThreadIbcntl);
    RESOLVE(ibdev);
    RESOLVE(ibfind);
    RESOLVE(ibwrt);
    RESOLVE(ibrd);
    RESOLVE(ibtmo);
    RESOLVE(ibclr);
    RESOLVE(ibonl);
    RESOLVE(ibeos);
    RESOLVE(ibeot);
    RESOLVE(ibask);
    RESOLVE(ibconfig);
    RESOLVE(ibrsp);
    RESOLVE(ibln);
    RESOLVE(gpib_error_string);
    RESOLVE(ibsta);
    RESOLVE(iberr);
    RESOLVE(ibcnt);
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static const char supply_id[] = "Benchrig,PS-3005,SIM0001,1.0\n";

/* One read into `buffer` (NUL-terminated), giving ibsta. */
static int read_text(int ud, char *buffer, long size) {
    const int sta = gpib.ibrd(ud, buffer, size - 1);
    const int count = gpib.ThreadIbcnt();
    buffer[count >= 0 && count < size ? count : 0] = '\0';
    return sta;
}

static void *timing_out(void *ud) {
    char buffer[16];
    gpib.ibrd(*(int *)ud, buffer, sizeof buffer);
    static int seen[2];
    seen[0] = gpib.ThreadIbsta();
    seen[1] = gpib.ThreadIberr();
    return seen;
}

static void bench(void) {
    char buffer[256];
    /* An address nobody is at: the write finds no listener at once. */
    const int nobody = gpib.ibdev(0, 7, 0, standin_T1s, 1, 0);
    CHECK(nobody >= 16, "ibdev gave %d", nobody);
    double start = now_ms();
    int sta = gpib.ibwrt(nobody, "*IDN?\n", 6);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_ENOL, "ibsta %#x iberr %d", sta,
          gpib.ThreadIberr());
    CHECK(now_ms() - start < 500, "took %.0f ms", now_ms() - start);
    CHECK(*gpib.ibsta == sta && *gpib.iberr == standin_ENOL, "globals %#x %d", *gpib.ibsta,
          *gpib.iberr);
    /* A read there waits its timeout out, then EABO with TIMO. */
    CHECK(!(gpib.ibtmo(nobody, standin_T100ms) & standin_ERR), "ibtmo");
    start = now_ms();
    sta = gpib.ibrd(nobody, buffer, sizeof buffer);
    const double waited = now_ms() - start;
    CHECK((sta & (standin_ERR | standin_TIMO)) == (standin_ERR | standin_TIMO) &&
              gpib.ThreadIberr() == standin_EABO && gpib.ThreadIbcnt() == 0,
          "ibsta %#x iberr %d ibcnt %d", sta, gpib.ThreadIberr(), gpib.ThreadIbcnt());
    CHECK(waited >= 99 && waited < 1500, "waited %.0f ms", waited);
    short found = 7;
    CHECK(!(gpib.ibln(0, 7, 0, &found) & standin_ERR) && found == 0, "ibln 7: %d", found);
    CHECK(!(gpib.ibln(0, 5, 0, &found) & standin_ERR) && found == 1, "ibln 5: %d", found);

    /* A query: CMPL on the write, END with the reply's last byte. */
    const int supply = gpib.ibdev(0, 5, 0, standin_T3s, 1, 0);
    sta = gpib.ibwrt(supply, "*IDN?\n", 6);
    CHECK(sta == (standin_CMPL | standin_END) && gpib.ThreadIbcnt() == 6, "ibwrt %#x cnt %d", sta,
          gpib.ThreadIbcnt());
    sta = read_text(supply, buffer, sizeof buffer);
    CHECK(sta == (standin_CMPL | standin_END) && strcmp(buffer, supply_id) == 0, "ibrd %#x '%s'",
          sta, buffer);
    CHECK(gpib.ThreadIbcntl() == (long)strlen(supply_id), "ibcntl %ld", gpib.ThreadIbcntl());
    /* A short read gets no END and leaves the rest for the next. */
    gpib.ibwrt(supply, "*IDN?\n", 6);
    sta = read_text(supply, buffer, 6);
    CHECK(sta == standin_CMPL && strcmp(buffer, "Bench") == 0, "short %#x '%s'", sta, buffer);
    sta = read_text(supply, buffer, sizeof buffer);
    CHECK((sta & standin_END) && strcmp(buffer, supply_id + 5) == 0, "rest %#x '%s'", sta, buffer);
    /* The EOS byte ends a read with END when REOS is set. */
    gpib.ibeos(supply, standin_REOS | ',');
    gpib.ibwrt(supply, "*IDN?\n", 6);
    sta = read_text(supply, buffer, sizeof buffer);
    CHECK(sta == (standin_CMPL | standin_END) && strcmp(buffer, "Benchrig,") == 0, "eos %#x '%s'",
          sta, buffer);
    gpib.ibeos(supply, 0);
    sta = read_text(supply, buffer, sizeof buffer);
    CHECK(strcmp(buffer, "PS-3005,SIM0001,1.0\n") == 0, "after eos '%s'", buffer);
    /* The status byte shows a waiting reply; a clear drops it. */
    gpib.ibwrt(supply, "*IDN?\n", 6);
    char poll = 0;
    sta = gpib.ibrsp(supply, &poll);
    CHECK(!(sta & standin_ERR) && (poll & 0x10), "ibrsp %#x %#x", sta, poll);
    sta = gpib.ibclr(supply);
    CHECK(!(sta & standin_ERR), "ibclr %#x", sta);
    gpib.ibrsp(supply, &poll);
    CHECK(!(poll & 0x10), "after ibclr %#x", poll);
    gpib.ibtmo(supply, standin_T100ms);
    sta = gpib.ibrd(supply, buffer, sizeof buffer);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_EABO, "read after clear %#x", sta);
    /* A reply read in part still shows, and is dropped by the clear too. */
    gpib.ibwrt(supply, "*IDN?\n", 6);
    read_text(supply, buffer, 4);
    poll = 0;
    sta = gpib.ibrsp(supply, &poll);
    CHECK(!(sta & standin_ERR) && (poll & 0x10), "ibrsp of a reply read in part %#x %#x", sta,
          poll);
    gpib.ibclr(supply);
    sta = gpib.ibrd(supply, buffer, sizeof buffer);
    CHECK(gpib.ThreadIberr() == standin_EABO, "part after clear %#x", sta);

    /* Timeouts: the T-values, a bad one refused, an unknown one at ibdev is none. */
    int value = -1;
    gpib.ibtmo(supply, standin_T300ms);
    gpib.ibask(supply, standin_IbaTMO, &value);
    CHECK(value == standin_T300ms, "IbaTMO %d", value);
    sta = gpib.ibtmo(supply, standin_T1000s + 1);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_EARG, "ibtmo 18 %#x", sta);
    gpib.ibask(supply, standin_IbaTMO, &value);
    CHECK(value == standin_T300ms, "IbaTMO after a refused ibtmo %d", value);
    const int odd = gpib.ibdev(0, 22, 0, 42, 1, 0);
    gpib.ibask(odd, standin_IbaTMO, &value);
    CHECK(value == standin_TNONE, "ibdev timeout 42 reads as %d", value);
    /* A microsecond timeout is a wait of about a millisecond at an empty address. */
    gpib.ibtmo(nobody, standin_T10us);
    start = now_ms();
    gpib.ibrd(nobody, buffer, sizeof buffer);
    CHECK(gpib.ThreadIberr() == standin_EABO && now_ms() - start < 100, "T10us %.1f ms",
          now_ms() - start);
    gpib.ibconfig(supply, standin_IbaTMO, standin_T3s);
    gpib.ibask(supply, standin_IbaTMO, &value);
    CHECK(value == standin_T3s, "ibconfig TMO %d", value);
    sta = gpib.ibask(supply, 0x7777, &value);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_EARG, "ibask 0x7777 %#x", sta);

    /* Descriptors: a bad one, one taken offline, the board, names. */
    sta = gpib.ibwrt(9999, "x", 1);
    CHECK(sta == standin_ERR && gpib.ThreadIberr() == standin_EARG, "ud 9999 %#x", sta);
    CHECK(!(gpib.ibonl(odd, 0) & standin_ERR), "ibonl 0");
    sta = gpib.ibwrt(odd, "x", 1);
    CHECK(sta == standin_ERR && gpib.ThreadIberr() == standin_EARG, "offline %#x", sta);
    CHECK(gpib.ibfind("gpib0") == 0, "ibfind gpib0");
    const int found_supply = gpib.ibfind("supply");
    CHECK(found_supply >= 16, "ibfind supply %d", found_supply);
    gpib.ibask(found_supply, standin_IbaPAD, &value);
    CHECK(value == 5, "its pad %d", value);
    gpib.ibask(found_supply, standin_IbaTMO, &value);
    CHECK(value == standin_T3s, "its timeout %d", value);
    CHECK(gpib.ibfind("nothing") == -1 && gpib.ThreadIberr() == standin_EDVR, "ibfind nothing");
    CHECK(gpib.ibdev(1, 5, 0, standin_T1s, 1, 0) == -1 && gpib.ThreadIberr() == standin_EDVR &&
              gpib.ThreadIbcnt() == ENODEV,
          "board 1, not set up");
    CHECK(gpib.ibdev(2, 5, 0, standin_T1s, 1, 0) == -1 && gpib.ThreadIberr() == standin_EDVR &&
              gpib.ThreadIbcnt() == ENOENT,
          "board 2, not configured");
    CHECK(gpib.ibdev(0, 31, 0, standin_T1s, 1, 0) == -1 && gpib.ThreadIberr() == standin_ETAB,
          "pad 31");
    sta = gpib.ibwrt(0, "x", 1);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_ECAP, "board write %#x", sta);
    CHECK(strstr(gpib.gpib_error_string(standin_ENOL), "ENOL") != NULL, "error string");

    /* Without EOI a write is held until the message's terminator comes. */
    gpib.ibeot(supply, 0);
    gpib.ibwrt(supply, "*ID", 3);
    gpib.ibwrt(supply, "N?\n", 3);
    gpib.ibeot(supply, 1);
    gpib.ibtmo(supply, standin_T3s);
    read_text(supply, buffer, sizeof buffer);
    CHECK(strcmp(buffer, supply_id) == 0, "held write '%s'", buffer);

    /* The status is each thread's own. */
    gpib.ibtmo(nobody, standin_T300ms);
    pthread_t thread;
    pthread_create(&thread, NULL, timing_out, (void *)&nobody);
    gpib.ibwrt(supply, "*IDN?\n", 6);
    const int mine = gpib.ThreadIbsta();
    void *theirs = NULL;
    pthread_join(thread, &theirs);
    CHECK(!(mine & standin_ERR) && gpib.ThreadIberr() == 0, "this thread %#x", mine);
    CHECK((((int *)theirs)[0] & standin_TIMO) && ((int *)theirs)[1] == standin_EABO,
          "the other %#x %d", ((int *)theirs)[0], ((int *)theirs)[1]);
}

static void empty(void) {
    /* No device on the bus at all: every addressed transfer finds no listener. */
    const int ud = gpib.ibdev(0, 5, 0, standin_T1s, 1, 0);
    CHECK(ud >= 16, "ibdev %d", ud);
    char buffer[16];
    const double start = now_ms();
    int sta = gpib.ibwrt(ud, "*IDN?\n", 6);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_ENOL, "ibwrt %#x", sta);
    sta = gpib.ibrd(ud, buffer, sizeof buffer);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_ENOL, "ibrd %#x", sta);
    sta = gpib.ibclr(ud);
    CHECK((sta & standin_ERR) && gpib.ThreadIberr() == standin_ENOL, "ibclr %#x", sta);
    CHECK(now_ms() - start < 500, "took %.0f ms", now_ms() - start);
}

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "bench") != 0 && strcmp(argv[1], "empty") != 0)) {
        fprintf(stderr, "usage: %s bench|empty\n", argv[0]);
        return 2;
    }
    load();
    if (strcmp(argv[1], "bench") == 0)
        bench();
    else
        empty();
    printf("%s: %d failed\n", argv[1], failures);
    return failures == 0 ? 0 : 1;
}
