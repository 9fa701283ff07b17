# shellcheck shell=bash
# Helpers of the tests whose clients reach simulated ports served as ppdev
# files (benchrig-serve --ppdev on FUSE mounts in a temporary directory),
# sourced by them after `set -euo pipefail`:
#   serve NAME [BENCH]   serves BENCH on $work/NAME/dev, waits for it
#   next_case NAME       stops the server, which must stop cleanly
#   run_perl ARGS...     perl on the build's blib, bounded in time
#   same WHAT SCRIPT CLIENT_BENCH SIM_BENCH
#                        the script prints the same on both benches
# Every server is stopped and every mount undone on the way out, whatever
# failed; a machine without FUSE skips (exit 77), except in CI.
# The script's arguments: BENCHRIG_SERVE BLIB_ARCH BLIB_LIB SOURCE_DIR.
# shellcheck disable=SC2034  # source is for the scripts that source this
serve_tool=$1 blib_arch=$2 blib_lib=$3 source=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/benchrig-ppdev-XXXXXX")
server=""

# Stops the server: SIGTERM, SIGKILL after 5 s. Gives its exit status,
# which is 0 when it stopped as it should (a sanitizer's report makes it
# another).
stop_server() {
  [ -n "$server" ] || return 0
  local status=0
  kill -TERM "$server" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || status=$?
  server=""
  return "$status"
}
# Between the cases: the server must have stopped cleanly.
next_case() {
  local dir=$work/$1
  stop_server || { cat "$dir/serve.err" >&2; echo "FAIL: benchrig-serve did not stop cleanly" >&2; exit 1; }
}
cleanup() {
  local status=$?
  stop_server || true
  for mount in "$work"/*/dev; do
    if mountpoint -q "$mount" 2>/dev/null; then
      fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" || true
    fi
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# perl with the sanitizer runtimes of a sanitizer build, and nothing else
# this script starts.
run_perl() { LD_PRELOAD="${PERL_PRELOAD:-}" timeout 60 perl -I"$blib_arch" -I"$blib_lib" "$@"; }

# serve NAME [BENCH]: serves BENCH (the built-in bench without it) on
# $work/NAME/dev and waits for the ready line, 10 s at most.
serve() {
  local dir="$work/$1"
  mkdir -p "$dir/dev"
  "$serve_tool" ${2:+--bench "$2"} --ppdev="$dir/dev" >"$dir/ready" 2>"$dir/serve.err" &
  server=$!
  for _ in $(seq 100); do
    grep -q '^ppdev: serving' "$dir/ready" && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  cat "$dir/serve.err" >&2
  if [ -z "${CI:-}" ] && grep -q 'cannot mount' "$dir/serve.err"; then
    echo "skipped: no FUSE file system can be mounted here"
    exit 77
  fi
  echo "benchrig-serve did not get ready" >&2
  exit 1
}

# same WHAT SCRIPT CLIENT_BENCH SIM_BENCH: the script prints on the ppdev
# bench exactly what it prints on the simulated one.
same() {
  local what=$1 script=$2 client=$3 simulated=$4
  BENCHRIG_BENCH="$simulated" run_perl "$script" >"$work/expected" 2>&1 ||
    { cat "$work/expected"; echo "FAIL: $what: the script fails on the simulation" >&2; exit 1; }
  BENCHRIG_BENCH="$client" run_perl "$script" >"$work/got" 2>&1 ||
    { cat "$work/got"; echo "FAIL: $what: the script fails through ppdev" >&2; exit 1; }
  diff -u "$work/expected" "$work/got" || { echo "FAIL: $what" >&2; exit 1; }
  echo "ok: $what"
}

