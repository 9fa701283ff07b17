// The check a fuzz target makes of what the library gave back: a broken
// promise aborts, so libFuzzer and the replay driver both report the input.
#ifndef BENCHRIG_FUZZ_CHECK_HPP
#define BENCHRIG_FUZZ_CHECK_HPP

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #condition, \
                         what);                                                                    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

#endif
