# Sourced by the run.sh of each benchmark row that measures against what
# benchrig-serve serves: a temporary directory for the row, the server
# started in it and waited for, and both taken down however the row ends
# (the server stopped, then killed if it lingers; its FUSE mounts let go).
# The sourcing script sets serve_tool to benchrig-serve's path.

# served_work NAME: makes $work, and arranges its cleanup at exit.
served_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/benchrig-$1-bench-XXXXXX")
  server=""
  trap served_cleanup EXIT
  trap 'exit 1' INT TERM
}

served_cleanup() {
  local status=$? dir
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  for dir in "$work"/*/; do
    mountpoint -q "$dir" 2>/dev/null && { fusermount3 -u -z "$dir" || umount -l "$dir"; }
  done
  rm -rf "$work"
  exit "$status"
}

# serve COUNT PATTERN ARG...: starts benchrig-serve with ARG..., its ready
# lines in $work/ready, and waits up to 10 s for COUNT of them to match
# PATTERN; the row ends with benchrig-serve's own words if it stops first.
serve() {
  local count=$1 pattern=$2
  shift 2
  "$serve_tool" "$@" >"$work/ready" 2>"$work/serve.err" &
  server=$!
  for _ in $(seq 100); do
    [ "$(grep -c -- "$pattern" "$work/ready")" -ge "$count" ] && return 0
    kill -0 "$server" 2>/dev/null || { cat "$work/serve.err" >&2; exit 1; }
    sleep 0.1
  done
  echo "benchrig-serve did not get ready" >&2
  exit 1
}
