#!/usr/bin/env bash
# The serial transport's row of scripts/benchmark: serves the built-in
# bench's instruments as serial instruments with benchrig-serve --asrl on
# ptys in a temporary directory, and runs, in turn, query_floor (the
# shortest C loop of a query's system calls, on the supply's served pty)
# and library_queries (gpib_query through the library's serial transport,
# on the same pty), three times each; prints the medians beside each other.
#   run.sh BENCHRIG_SERVE QUERY_FLOOR LIBRARY_QUERIES OUT_DIR
set -euo pipefail
serve_tool=$1 floor=$2 library=$3 out=$4
. "$(dirname "$0")/../served_bench.sh"
served_work asrl

serve 2 '^asrl: ' --asrl="$work"
grep -q '^asrl: supply' "$work/ready" || { echo "benchrig-serve did not get ready" >&2; exit 1; }
cat >"$work/bench.yaml" <<YAML
version: 1
backends:
  gpib: resources
instruments:
  - name: supply
    address: 5
    identity: Benchrig,PS-3005,SIM0001,1.0
    resource: "ASRL$work/supply::INSTR"
YAML
: >"$out/asrl.csv"
for _ in 1 2 3; do
  "$floor" asrl "$work/supply" | sed 's/^asrl,/floor,/' >>"$out/asrl.csv"
  BENCHRIG_BENCH="$work/bench.yaml" "$library" asrl 5 | sed 's/^asrl,/library,/' >>"$out/asrl.csv"
done
awk -F, '
  { rates[$1] = rates[$1] " " $2 }
  function median(list,   values, n, i, j, t) {
    n = split(list, values, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (values[j] + 0 < values[i] + 0) { t = values[i]; values[i] = values[j]; values[j] = t }
    return values[int((n + 1) / 2)]
  }
  END {
    floor = median(rates["floor"]); library = median(rates["library"])
    printf "\nserial transport on a served pty (benchrig-serve --asrl), *IDN? queries, medians of 3 runs of 5 rounds:\n"
    printf "%-42s %12s %7s\n", "path", "queries/s", "x floor"
    printf "%-42s %12.0f %7.2f\n", "C loop of write and read (floor)", floor, 1
    printf "%-42s %12.0f %7.2f\n", "gpib_query, resources back end, ASRL", library, library / floor
    printf "serial transport against its goal: %.2fx floor (goal >= 0.90): %s\n", library / floor, (library / floor >= 0.9 ? "met" : "MISSED")
  }' "$out/asrl.csv"
