/* The benchmark's floor: the five measured subs as the shortest extension
 * that Perl's own XS tooling makes of them. Each converts its arguments with
 * the standard typemaps (SvIV, SvUV, SvPV_nolen and their casts), makes the
 * same single library call as the project's wrapper, and makes a string
 * result with newSVpvf("%s"), as the wrapper did. It takes dataout as
 * SvPV_nolen gives it, without the module's read-only and shared-buffer
 * checks, so the floor does no more than the call needs. Its C is generated
 * into the benchmark's build directory, never kept. */
#define PERL_NO_GET_CONTEXT
#include "EXTERN.h"
#include "perl.h"
#include "XSUB.h"

#include <string.h>

#include <Benchrig_JTAGUSB_GPIB32_PPort.h>

MODULE = Floor  PACKAGE = Floor

PROTOTYPES: DISABLE

int
read_parallel_port(address)
    unsigned int address

void
write_parallel_port(address, value)
    unsigned int address
    unsigned char value
  CODE:
    write_parallel_port(address, value);

SV *
gpib_query(address, command)
    int address
    const char * command
  PREINIT:
    char reply[BENCHRIG_GPIB_REPLY_CAPACITY];
  CODE:
    reply[0] = '\0';
    gpib_query(address, command, (int)strlen(command), reply);
    reply[sizeof reply - 1] = '\0';
    RETVAL = newSVpvf("%s", reply);
  OUTPUT:
    RETVAL

int
parallel_port_scan(si_pin, so_pin, clk_pin, datain, dataout)
    int si_pin
    int so_pin
    int clk_pin
    const char * datain
    char * dataout

int
jtag_reset()
