// The greeting demo's function, callable without Perl.
#ifndef GREET_DEMO_GREET_H
#define GREET_DEMO_GREET_H

extern "C" __attribute__((visibility("default"))) void greet(const char* mesg);

#endif
