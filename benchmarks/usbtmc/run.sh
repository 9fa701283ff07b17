#!/usr/bin/env bash
# The usbtmc row of scripts/benchmark: serves the built-in bench's
# instruments with benchrig-serve --usbtmc on a FUSE mount in a temporary
# directory, and measures `*IDN?` queries per second to the supply
# (DIR/dev/usbtmc0) two ways, three times each in turn: the floor, a C loop
# of one write and one read per query (query_floor usbtmc), and gpib_query
# through the resources back end, which finds the device by its USB
# identity in the served sysfs tree (library_queries). Writes the medians
# to OUT_DIR/usbtmc.csv and prints them beside each other.
#   run.sh BENCHRIG_SERVE QUERY_FLOOR LIBRARY_QUERIES OUT_DIR
set -euo pipefail
serve_tool=$1 floor=$2 library=$3 out=$4
. "$(dirname "$0")/../served_bench.sh"
served_work usbtmc

mkdir -p "$work/usbtmc"
serve 1 '^usbtmc: supply' --usbtmc="$work/usbtmc"
resource=$(sed -n 's/^usbtmc: supply .*: \(USB[^ ]*\)$/\1/p' "$work/ready")
[ -n "$resource" ] || { echo "benchrig-serve did not get ready" >&2; exit 1; }
cat >"$work/bench.yaml" <<YAML
version: 1
backends:
  gpib:
    name: resources
    usbtmc_sysfs_root: $work/usbtmc/sys
    usbtmc_device_directory: $work/usbtmc/dev
instruments:
  - {name: supply, address: 5, resource: "$resource"}
YAML
for _ in 1 2 3; do
  "$floor" usbtmc "$work/usbtmc/dev/usbtmc0" | sed 's/^usbtmc,/floor,/'
  BENCHRIG_BENCH="$work/bench.yaml" "$library" library 5
done >"$work/rounds.csv"
# The median of each way's three.
for way in floor library; do
  printf '%s,%s\n' "$way" "$(grep "^$way," "$work/rounds.csv" | cut -d, -f2 | sort -n | sed -n 2p)"
done >"$out/usbtmc.csv"
awk -F, '
  { rate[$1] = $2 }
  END {
    printf "\n*IDN? queries to a served usbtmc file (benchrig-serve --usbtmc), medians of 3 runs of 5 rounds:\n"
    printf "%-46s %12s %7s\n", "path", "queries/s", "x floor"
    printf "%-46s %12.0f %7.2f\n", "C loop of one write and one read (floor)", rate["floor"], 1
    printf "%-46s %12.0f %7.2f\n", "gpib_query, resources back end, USB resource", rate["library"], rate["library"] / rate["floor"]
    ratio = rate["library"] / rate["floor"]
    printf "usbtmc transport against its goal: %.2fx floor (goal >= 0.90): %s\n", ratio, (ratio >= 0.9 ? "met" : "MISSED")
  }' "$out/usbtmc.csv"
