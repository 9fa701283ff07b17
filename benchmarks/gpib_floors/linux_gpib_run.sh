#!/usr/bin/env bash
# The linux-gpib row of scripts/benchmark: the built-in bench's supply
# behind linux-gpib board 0 of the stand-in libgpib.so.0, queried through
# the library and by a C loop of the same calls (linux_gpib_rates.c); prints
# the rates and the goal.
#   linux_gpib_run.sh LINUX_GPIB_RATES STANDIN_DIR DEFAULT_BENCH OUT_DIR
set -euo pipefail
rates=$1 standin=$2 default_bench=$3 out=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/benchrig-linux-gpib-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The built-in bench with each instrument at GPIB0::<address>::INSTR.
perl -pe 'if (/^\s+address:\s*(\d+)\s*$/) { $_ .= "    resource: \"GPIB0::$1::INSTR\"\n" }' \
  "$default_bench" >"$work/bench.yaml"
printf 'backends:\n  gpib:\n    name: resources\n    interfaces: [{resource: GPIB0::INTFC, kind: linux-gpib}]\n' \
  >>"$work/bench.yaml"

LD_LIBRARY_PATH="$standin" BENCHRIG_BENCH="$work/bench.yaml" "$rates" 20000 >"$out/linux_gpib.csv"
awk -F, '
  { rate[$1] = $2 }
  END {
    printf "\nlinux-gpib transport against the stand-in libgpib.so.0, *IDN? to GPIB0::5::INSTR, medians of 5 rounds:\n"
    printf "%-36s %12s %8s\n", "path", "queries/s", "x floor"
    printf "%-36s %12.0f %8.2f\n", "C loop of ibwrt and ibrd (floor)", rate["floor"], 1
    printf "%-36s %12.0f %8.2f\n", "gpib_query, resources back end", rate["library"], rate["library"] / rate["floor"]
    ratio = rate["library"] / rate["floor"]
    printf "linux-gpib transport against its goal: %.2fx floor (goal >= 0.90): %s\n", ratio, (ratio >= 0.9 ? "met" : "MISSED")
  }' "$out/linux_gpib.csv"
