// Module Vantrex_JTAG_6bd5: the instrument subs in package Vantrex_JTAG.
#define INSTRUMENT_MODULE Vantrex_JTAG_6bd5
#define INSTRUMENT_PACKAGE Vantrex_JTAG
#include "instrument/module.h"
