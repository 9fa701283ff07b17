# Sourced by the shell tests of the openocd back end: serve_chain SERVE BENCH
# serves BENCH's simulated chain with SERVE (benchrig-serve) over
# remote_bitbang on a unix socket, $socket, in a directory of its own under
# /tmp (short enough for a socket's path wherever the build tree lies), and
# ends the server and removes the directory when the shell exits.
# openocd_commands prints the backends.jtag lines that reach it.
serve_chain() {
  local serve=$1 bench=$2
  sockets=$(mktemp -d /tmp/benchrig-oo-XXXXXX)
  socket=$sockets/chain.sock
  "$serve" --bench "$bench" --remote-bitbang="$socket" >"$sockets/serve.out" 2>&1 &
  server=$!
  trap 'kill -9 $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$sockets"' EXIT
  for _ in $(seq 100); do
    grep -q "listening on" "$sockets/serve.out" && break
    sleep 0.05
  done
  grep -q "listening on $socket" "$sockets/serve.out" || { cat "$sockets/serve.out"; exit 1; }
}

openocd_commands() {
  cat <<YAML
    commands:
      - adapter driver remote_bitbang
      - remote_bitbang host $socket
      - remote_bitbang port 0
YAML
}

# openocd_configs BOARD prints backends.jtag lines that reach it through
# config files instead, as a user's are: the adapter's (written beside the
# socket), then BOARD.
openocd_configs() {
  printf 'adapter driver remote_bitbang\nremote_bitbang host %s\nremote_bitbang port 0\n' \
    "$socket" >"$sockets/adapter.cfg"
  cat <<YAML
    config: [$sockets/adapter.cfg, $1]
YAML
}

# Whether the server answers a new client: it serves one at a time, so it
# does only once every OpenOCD of the test has let go of the chain.
chain_free() {
  perl -MIO::Socket::UNIX -MIO::Select -e '
    my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or exit 2;
    syswrite $s, "RQ";
    exit(IO::Select->new($s)->can_read(3) && sysread($s, my $bit, 1) == 1 ? 0 : 1);' "$socket"
}
