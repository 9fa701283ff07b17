package PerlStats;

# live_scalars(): the number of scalars alive in the calling thread's
# interpreter.

use strict;
use warnings;

our $VERSION = '0.00';

require XSLoader;
XSLoader::load('PerlStats');

1;
