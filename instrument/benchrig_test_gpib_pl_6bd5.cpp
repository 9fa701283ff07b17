// Module benchrig_test_gpib_pl_6bd5: the instrument subs in package main.
#define INSTRUMENT_MODULE benchrig_test_gpib_pl_6bd5
#define INSTRUMENT_PACKAGE main
#include "instrument/module.h"
