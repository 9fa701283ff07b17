// The test runner with a Perl interpreter embedded in it.
//
// The wrapper functions create their scalars in the interpreter current in
// the calling thread, as they do inside a script; here that is one
// interpreter made before the first test and destroyed after the last.
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/perl_api.h"

int main(int argc, char** argv, char** env) {
    PERL_SYS_INIT3(&argc, &argv, &env);
    ::testing::InitGoogleTest(&argc, argv);

    PerlInterpreter* const my_perl = perl_alloc();  // also makes it the thread's current one
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    char program_name[] = "wrappers_tests";
    char option[] = "-e";
    char program[] = "0";
    char* perl_argv[] = {program_name, option, program, nullptr};
    if (perl_parse(my_perl, nullptr, 3, perl_argv, nullptr) != 0 || perl_run(my_perl) != 0) {
        std::fputs("wrappers_tests: the embedded perl did not start\n", stderr);
        return 1;
    }

    const int status = RUN_ALL_TESTS();

    perl_destruct(my_perl);
    perl_free(my_perl);
    PERL_SYS_TERM();
    return status;
}
