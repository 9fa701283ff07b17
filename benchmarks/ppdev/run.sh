#!/usr/bin/env bash
# The ppdev row of scripts/benchmark: serves the built-in bench's ports with
# benchrig-serve --ppdev on a FUSE mount in a temporary directory, runs
# ppdev_rates against it, and prints the rates beside the floor's.
#   run.sh BENCHRIG_SERVE PPDEV_RATES OUT_DIR
set -euo pipefail
serve_tool=$1 rates=$2 out=$3
. "$(dirname "$0")/../served_bench.sh"
served_work ppdev

mkdir -p "$work/dev"
serve 1 '^ppdev: serving' --ppdev="$work/dev"
cat >"$work/bench.yaml" <<YAML
version: 1
backends:
  parallel_ports: ppdev
parallel_ports:
  - {address: 0x378, device: $work/dev/parport0}
YAML
"$rates" "$work/dev/parport0" "$work/bench.yaml" >"$out/ppdev.csv"
awk -F, '
  { reads[$1] = $2; writes[$1] = $3; bits[$1] = $4 }
  END {
    printf "\nppdev back end on a served port (benchrig-serve --ppdev), medians of 5 rounds:\n"
    printf "%-34s %12s %7s %12s %7s %12s %7s\n", "path", "reads/s", "x floor", "writes/s", "x floor", "scan bits/s", "x floor"
    n = split("floor library", ways, " ")
    label["floor"] = "C loop of the same ioctls (floor)"
    label["library"] = "library calls, ppdev back end"
    for (i = 1; i <= n; i++) {
      w = ways[i]
      printf "%-34s %12.0f %7.2f %12.0f %7.2f %12.0f %7.2f\n", label[w], reads[w], reads[w] / reads["floor"], writes[w], writes[w] / writes["floor"], bits[w], bits[w] / bits["floor"]
    }
    worst = reads["library"] / reads["floor"]
    if (writes["library"] / writes["floor"] < worst) worst = writes["library"] / writes["floor"]
    if (bits["library"] / bits["floor"] < worst) worst = bits["library"] / bits["floor"]
    printf "ppdev back end against its goal: lowest %.2fx floor (goal >= 0.90): %s\n", worst, (worst >= 0.9 ? "met" : "MISSED")
  }' "$out/ppdev.csv"
