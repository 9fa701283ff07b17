#!/usr/bin/env bash
# The parport_cable row of scripts/benchmark: serves the built-in bench with
# a DLC5 cable on its port 0x3BC (benchrig-serve --ppdev, a FUSE mount in a
# temporary directory), runs cable_scans against it, and prints the scans
# per second beside the floor's.
#   run.sh BENCHRIG_SERVE CABLE_SCANS OUT_DIR
set -euo pipefail
serve_tool=$1 scans=$2 out=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/benchrig-cable-bench-XXXXXX")
server=""
cleanup() {
  local status=$?
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  mountpoint -q "$work/dev" 2>/dev/null && { fusermount3 -u -z "$work/dev" || umount -l "$work/dev"; }
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

default_bench="$source_dir/bench_library/benches/default.yaml"
{ cat "$default_bench"; echo "    jtag_cable: {tdi: 2, tck: 3, tms: 4, tdo: 13}"; } >"$work/served.yaml"
mkdir -p "$work/dev"
"$serve_tool" --bench "$work/served.yaml" --ppdev="$work/dev" >"$work/ready" 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do
  grep -q '^ppdev: serving' "$work/ready" && break
  kill -0 "$server" 2>/dev/null || { cat "$work/serve.err" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ppdev: serving' "$work/ready" || { echo "benchrig-serve did not get ready" >&2; exit 1; }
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
