// The sixteen library functions as the bench answers them, with the C
// functions' signatures. The C layer calls these unless a replay answers
// in the bench's place.
#ifndef BENCHRIG_ENTRY_BENCH_CALLS_HPP
#define BENCHRIG_ENTRY_BENCH_CALLS_HPP

#include "functions/library_functions.hpp"

namespace bench_calls {

#define BENCHRIG_BENCH_CALL(name, ...) \
    int name(BENCHRIG_EACH(BENCHRIG_PARAM_DECLARATION, __VA_ARGS__));
BENCHRIG_LIBRARY_FUNCTIONS(BENCHRIG_BENCH_CALL)
#undef BENCHRIG_BENCH_CALL

}  // namespace bench_calls

#endif
