#!/usr/bin/env bash
# The parport_cable row of scripts/benchmark: serves the built-in bench with
# a DLC5 cable on its port 0x3BC (benchrig-serve --ppdev, a FUSE mount in a
# temporary directory), runs cable_scans against it, and prints the scans
# per second beside the floor's.
#   run.sh BENCHRIG_SERVE CABLE_SCANS OUT_DIR
set -euo pipefail
serve_tool=$1 scans=$2 out=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/../served_bench.sh"
served_work cable

default_bench="$source_dir/bench_library/benches/default.yaml"
{ cat "$default_bench"; echo "    jtag_cable: {tdi: 2, tck: 3, tms: 4, tdo: 13}"; } >"$work/served.yaml"
mkdir -p "$work/dev"
serve 1 '^ppdev: serving' --bench "$work/served.yaml" --ppdev="$work/dev"
{ cat "$default_bench"; printf 'backends:\n  jtag:\n    name: parport_cable\n    cable: dlc5\n    device: %s\n' "$work/dev/parport2"; } >"$work/bench.yaml"
"$scans" "$work/dev/parport2" "$work/bench.yaml" >"$out/parport_cable.csv"
awk -F, '
  { rate[$1 "," $2] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
  END {
    printf "\nparport_cable back end, a DLC5 on a served port (benchrig-serve --ppdev), medians of 5 rounds:\n"
    printf "%-42s %10s %12s %7s\n", "path", "DR bits", "scans/s", "x floor"
    worst = 0
    for (i = 1; i <= n; i++) {
      b = order[i]
      printf "%-42s %10d %12.1f %7.2f\n", "C loop of the same ioctls (floor)", b, rate["floor," b], 1
      r = rate["library," b] / rate["floor," b]
      printf "%-42s %10d %12.1f %7.2f\n", "jtag_scan_dr, parport_cable back end", b, rate["library," b], r
      if (worst == 0 || r < worst) worst = r
    }
    printf "parport_cable back end against its goal: lowest %.2fx floor (goal >= 0.90): %s\n", worst, (worst >= 0.9 ? "met" : "MISSED")
  }' "$out/parport_cable.csv"
