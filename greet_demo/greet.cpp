// Writes the greeting line through the C runtime's stdout, not through Perl's
// output handles; kept apart from Perl's headers, which may redirect stdio.
#include "greet_demo/greet.h"

#include <cstdio>

void greet(const char* mesg) { std::printf("Greet_demo.pl: %s\n", mesg); }
