#!/usr/bin/env bash
# The simulated chain behind a simulated DLC5 cable on a port served as a
# ppdev file, reached three ways: the examples and every JTAG sub through
# the library's parport_cable back end print exactly what they print on the
# in-process simulation (the cable example with both families on the one
# port), and so does the chain example on the chain left to detection;
# OpenOCD's own parport driver, which opens /dev/parport0 (the
# served file bound there in a mount namespace of this test's), finds the
# IDCODEs and scans one; UrJTAG's detect finds the chain. Then every cable
# of the library's table, simulated as the table wires it, is read by
# OpenOCD's and UrJTAG's own tables of the same cables.
#   cable_clients.sh BENCHRIG_SERVE BLIB_ARCH BLIB_LIB SOURCE_DIR BENCHRIG_BENCH_TOOL
# Exits 77 (skipped) where no FUSE file system can be mounted, and leaves
# OpenOCD out where no mount namespace can be made, except in CI.
set -euo pipefail
. "$(dirname "$0")/../ppdev/served_files.sh"
bench_tool=$5

default_bench="$source/bench_library/benches/default.yaml"

# 1. The built-in bench with a DLC5 on its empty port 0x3BC (the bench's
# last line), served; the same bench with its chain on the cable.
{ cat "$default_bench"; echo "    jtag_cable: {tdi: 2, tck: 3, tms: 4, tdo: 13}"; } >"$work/dlc5.yaml"
serve dlc5 "$work/dlc5.yaml"
{ cat "$default_bench"; cat <<YAML
backends:
  jtag:
    name: parport_cable
    cable: dlc5
    device: $work/dlc5/dev/parport2
YAML
} >"$work/dlc5/client.yaml"
for script in examples/jtag_chain.pl examples/scan_pins.pl tests/openocd/chain_calls.pl; do
  same "$script through the dlc5 cable" "$source/$script" "$work/dlc5/client.yaml" ""
done
# The same chain left to detection, the bench file naming only the cable:
# benchrig-bench --detect finds it, and the chain example reads it as on
# the simulation.
printf 'version: 1\njtag:\n  chain: detect\nbackends:\n  jtag:\n    name: parport_cable\n    cable: dlc5\n    device: %s\n' \
  "$work/dlc5/dev/parport2" >"$work/dlc5/detect.yaml"
timeout 60 "$bench_tool" --detect "$work/dlc5/detect.yaml" >"$work/dlc5/detected" 2>&1 ||
  { cat "$work/dlc5/detected"; echo "FAIL: benchrig-bench --detect through the dlc5 cable" >&2; exit 1; }
for line in '#   0  0x14D3716B  IR 4  no BSDL file matched' '#   1  0x21024587  IR 5  no BSDL file matched' \
  '#   2  no IDCODE    IR 3  no IDCODE to match a BSDL file by'; do
  grep -qxF "$line" "$work/dlc5/detected" ||
    { cat "$work/dlc5/detected"; echo "FAIL: --detect through the dlc5 cable: no '$line'" >&2; exit 1; }
done
head -n 1 "$work/dlc5/detected"
same "jtag_chain.pl on the chain detected through the dlc5 cable" "$source/examples/jtag_chain.pl" \
  "$work/dlc5/detect.yaml" ""

# 2. UrJTAG, an outside ppdev client of the same served cable.
if command -v jtag >/dev/null; then
  printf 'cable DLC5 ppdev %s\ndetect\nquit\n' "$work/dlc5/dev/parport2" |
    timeout 60 jtag -q >"$work/urjtag" 2>&1 || { cat "$work/urjtag"; echo "FAIL: jtag" >&2; exit 1; }
  for line in 'IR length: 12' 'Chain length: 3' '(0x14D3716B)' '(0x21024587)'; do
    grep -qF "$line" "$work/urjtag" || { cat "$work/urjtag"; echo "FAIL: urjtag: no '$line'" >&2; exit 1; }
  done
  echo "ok: urjtag detects the chain through the served dlc5 cable"
else
  [ -z "${CI:-}" ] || { echo "FAIL: urjtag's jtag tool is not installed" >&2; exit 1; }
  echo "skipped: urjtag (no jtag tool)"
fi

# 3. OpenOCD's parport driver opens /dev/parport0: in a mount namespace of
# its own, /dev is a tmpfs holding the served file as parport0 and the few
# devices OpenOCD needs. TAPs are declared from the TDO end; init checks
# their IDCODEs. openocd_through FILE CABLE OUT [COMMAND...]
openocd_through() {
  local served=$1 cable=$2 out=$3
  shift 3
  local commands=()
  for command in "$@"; do commands+=(-c "$command"); done
  mkdir -p "$work/hostdev"
  # shellcheck disable=SC2016  # expanded by the namespace's shell
  timeout 60 unshare --mount --propagation private sh -euc '
    served=$1 hostdev=$2
    shift 2
    mount --rbind /dev "$hostdev"
    mount -t tmpfs -o mode=755 benchrig-dev /dev
    for node in null zero urandom; do
      touch "/dev/$node"
      mount --bind "$hostdev/$node" "/dev/$node"
    done
    touch /dev/parport0
    mount --bind "$served" /dev/parport0
    exec openocd "$@"
  ' sh "$served" "$work/hostdev" -c "adapter driver parport" -c "parport cable $cable" \
    -c "parport port 0" -c "adapter speed 500" -c "bindto 127.0.0.1" \
    -c "telnet_port disabled" -c "gdb_port disabled" -c "tcl_port disabled" \
    -c "jtag newtap gl3 tap -irlen 3" -c "jtag newtap px24 tap -irlen 5 -expected-id 0x21024587" \
    -c "jtag newtap mcu7 tap -irlen 4 -expected-id 0x14d3716b" -c "init" \
    "${commands[@]}" -c "shutdown" >"$out" 2>&1 ||
    { cat "$out"; echo "FAIL: openocd through the served $cable cable" >&2; exit 1; }
  for line in 'px24.tap tap/device found: 0x21024587' 'mcu7.tap tap/device found: 0x14d3716b'; do
    grep -qF "$line" "$out" || { cat "$out"; echo "FAIL: openocd, $cable: no '$line'" >&2; exit 1; }
  done
}
openocd_runs=""
if ! command -v openocd >/dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: openocd is not installed" >&2; exit 1; }
  echo "skipped: openocd (not installed)"
elif ! unshare --mount true 2>/dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: no mount namespace can be made" >&2; exit 1; }
  echo "skipped: openocd (no mount namespace can be made here)"
else
  openocd_runs=yes
  # IDCODE into BR-MCU7 (OpenOCD puts the others in BYPASS), then its 32
  # bits scanned out.
  openocd_through "$work/dlc5/dev/parport2" dlc5 "$work/openocd" "irscan mcu7.tap 0x6" \
    "echo \"scanned [drscan mcu7.tap 32 0]\""
  grep -qF 'scanned 14d3716b' "$work/openocd" ||
    { cat "$work/openocd"; echo "FAIL: openocd: no IDCODE scanned" >&2; exit 1; }
  echo "ok: openocd's parport driver scans the chain through the served dlc5 cable"
fi
next_case dlc5

# 4. The cable example with both families on the real back ends and the
# one port: its bit-banged scans through the parallel-port family and the
# JTAG family's through the cable meet on the same device.
cable_bench="$source/examples/benches/parallel_jtag_cable.yaml"
serve shared "$cable_bench"
sed "s|^  - address: 0x378\$|  - address: 0x378\n    device: $work/shared/dev/parport0|" \
  "$cable_bench" >"$work/shared/client.yaml"
printf 'backends:\n  parallel_ports: ppdev\n  jtag:\n    name: parport_cable\n    cable: dlc5\n    address: 0x378\n' \
  >>"$work/shared/client.yaml"
same "parallel_jtag_cable.pl, the port shared" "$source/examples/benches/parallel_jtag_cable.pl" \
  "$work/shared/client.yaml" "$cable_bench"
next_case shared

# 5. Every cable of the library's table as the simulation wires it
# (jtag_cable: {cable: NAME}), read by the outside programs that know it by
# their own tables: each of OpenOCD 0.12's parport cables finds the chain
# with the same name, and UrJTAG's DLC5 and ByteBlaster drivers detect it.
# UrJTAG looks for a ByteBlaster by a loop from D5 (pin 7) to nAck (pin
# 10), which a ByteBlasterMV has.
cable_served() {  # NAME [PORT KEYS...]: $work/NAME.yaml, the built-in bench, NAME on 0x3BC
  local cable=$1
  shift
  { cat "$default_bench"; echo "    jtag_cable: {cable: $cable}"; printf '%s\n' "$@"; } \
    >"$work/$cable.yaml"
}
for name in dlc5 wiggler wiggler2 wiggler_ntrst_inverted old_amt_wiggler arm-jtag chameleon \
  triton lattice flashlink altium aspo; do
  [ -n "$openocd_runs" ] || break
  cable_served "$name"
  serve "$name" "$work/$name.yaml"
  openocd_through "$work/$name/dev/parport2" "$name" "$work/$name/openocd"
  next_case "$name"
done
[ -z "$openocd_runs" ] || echo "ok: openocd finds the chain behind each of its cables as the table wires it"
if command -v jtag >/dev/null; then
  for cable in DLC5 ByteBlaster; do
    name=$(echo "$cable" | tr '[:upper:]' '[:lower:]')
    cable_served "$name" "    loopback: [{from: 7, to: 10}]"
    serve "urjtag_$name" "$work/$name.yaml"
    printf 'cable %s ppdev %s\ndetect\nquit\n' "$cable" "$work/urjtag_$name/dev/parport2" |
      timeout 60 jtag -q >"$work/urjtag_$name.out" 2>&1 || true
    for line in 'Chain length: 3' '(0x14D3716B)' '(0x21024587)'; do
      grep -qF "$line" "$work/urjtag_$name.out" ||
        { cat "$work/urjtag_$name.out"; echo "FAIL: urjtag $cable: no '$line'" >&2; exit 1; }
    done
    next_case "urjtag_$name"
  done
  echo "ok: urjtag's DLC5 and ByteBlaster drivers detect the chain as the table wires them"
fi
