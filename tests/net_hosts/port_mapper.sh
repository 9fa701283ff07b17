# Sourced by in_test_netns and test_hosts: start_port_mapper [PREFIX...]
# starts Debian's rpcbind in the foreground (so that it is the caller's
# child) and without -w (so that it starts with no registrations), run
# through PREFIX (on_host K, into a test host, or nothing), and waits at
# most 5 s until it answers on 127.0.0.1; sets rpcbind_pid. Exits 1 when it
# does not come up.
start_port_mapper() {
  command -v rpcbind >/dev/null || PATH="$PATH:/usr/sbin:/sbin"
  "$@" rpcbind -f &
  rpcbind_pid=$!
  tries=0
  until "$@" rpcinfo -p 127.0.0.1 >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "$(basename "$0"): rpcbind did not come up within 5 s" >&2
      exit 1
    fi
    sleep 0.05
  done
}
