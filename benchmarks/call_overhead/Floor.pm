# Loads the benchmark's floor extension (built from Floor.xs).
package Floor;
use strict;
use warnings;
our $VERSION = '0.00';
require XSLoader;
XSLoader::load('Floor', $VERSION);
1;
