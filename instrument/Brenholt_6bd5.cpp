// Module Brenholt_6bd5: the instrument subs in package Brenholt.
#define INSTRUMENT_MODULE Brenholt_6bd5
#define INSTRUMENT_PACKAGE Brenholt
#include "instrument/module.h"
