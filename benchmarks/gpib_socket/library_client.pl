# Brenholt_6bd5's gpib_query through the library's socket back end, on the
# bench file BENCHRIG_BENCH names:  library_client.pl ADDRESS QUERIES
# prints the queries per second.
use strict;
use warnings;
use Time::HiRes qw(time);
use Brenholt_6bd5;

my ($address, $queries) = @ARGV;
Brenholt::gpib_query($address, '*IDN?') ne '' or die "no reply from GPIB $address\n";
my $start = time;
Brenholt::gpib_query($address, '*IDN?') for 1 .. $queries;
printf "%.1f\n", $queries / (time - $start);
