#!/usr/bin/env bash
# Outside clients of simulated ports served as ppdev files (benchrig-serve
# --ppdev on FUSE mounts in a temporary directory): the parallel-port
# example and the DLC5 cable example, run through the ppdev back end, print
# exactly what they print on the in-process simulation, with the ports
# named in the bench file and found in a kernel's list; urjtag's jtag tool
# detects the chain behind the served cable. Every server is stopped and
# every mount undone on the way out, whatever failed.
#   served_clients.sh BENCHRIG_SERVE BLIB_ARCH BLIB_LIB SOURCE_DIR
# Exits 77 (skipped) where no FUSE file system can be mounted, except in CI.
set -euo pipefail
. "$(dirname "$0")/served_files.sh"

# 1. The parallel-port example, each port's device named in the bench file.
serve named
cat >"$work/named/client.yaml" <<YAML
version: 1
backends:
  parallel_ports: ppdev
parallel_ports:
  - {address: 0x378, device: $work/named/dev/parport0}
  - {address: 0x278, device: $work/named/dev/parport1}
  - {address: 0x3BC, device: $work/named/dev/parport2}
YAML
same "parallel_port.pl, devices named" "$source/examples/parallel_port.pl" \
  "$work/named/client.yaml" ""
next_case named

# 2. The same with the ports found by base address in a kernel's list.
serve listed
proc="$work/listed/parport"
index=0
for base in 888 632 956; do  # 0x378, 0x278, 0x3BC
  mkdir -p "$proc/parport$index/devices"
  printf '%s\t%s\n' "$base" "$((base + 1024))" >"$proc/parport$index/base-addr"
  echo none >"$proc/parport$index/devices/active"
  index=$((index + 1))
done
cat >"$work/listed/client.yaml" <<YAML
version: 1
backends:
  parallel_ports:
    name: ppdev
    parport_root: $proc
    device_directory: $work/listed/dev
YAML
same "parallel_port.pl, ports from the kernel's list" "$source/examples/parallel_port.pl" \
  "$work/listed/client.yaml" ""
next_case listed

# 3. The chain behind a DLC5 cable: the bench's own script through ppdev,
# then urjtag as an outside client of the same served port.
cable_bench="$source/examples/benches/parallel_jtag_cable.yaml"
serve cable "$cable_bench"
sed "s|^  - address: 0x378\$|  - address: 0x378\n    device: $work/cable/dev/parport0|" \
  "$cable_bench" >"$work/cable/client.yaml"
printf 'backends:\n  parallel_ports: ppdev\n' >>"$work/cable/client.yaml"
same "parallel_jtag_cable.pl through the cable" "$source/examples/benches/parallel_jtag_cable.pl" \
  "$work/cable/client.yaml" "$cable_bench"

if ! command -v jtag >/dev/null; then
  [ -z "${CI:-}" ] || { echo "FAIL: urjtag's jtag tool is not installed" >&2; exit 1; }
  echo "skipped: urjtag (no jtag tool)"
  exit 0
fi
printf 'cable DLC5 ppdev %s\ndetect\nquit\n' "$work/cable/dev/parport0" |
  timeout 60 jtag -q >"$work/urjtag" 2>&1 || { cat "$work/urjtag"; echo "FAIL: jtag" >&2; exit 1; }
for line in 'IR length: 14' 'Chain length: 3' 'Device Id: 00001111000100101010000010110011 (0x0F12A0B3)' \
  'Device Id: 00010100110100110111000101101011 (0x14D3716B)'; do
  grep -qF "$line" "$work/urjtag" || { cat "$work/urjtag"; echo "FAIL: urjtag: no '$line'" >&2; exit 1; }
done
echo "ok: urjtag detects the chain through the served DLC5 cable"
next_case cable

# 4. Devices built from BSDL files behind the cable: urjtag, which measures
# the chain itself, finds the IR length and the IDCODEs the library read
# from the files (benchrig-bench's description of the same bench).
bsdl_bench="$work/bsdl_cable.yaml"
sed "s|bsdl: bsdl/|bsdl: $source/examples/benches/bsdl/|" \
  "$source/examples/benches/bsdl_board.yaml" >"$bsdl_bench"
printf 'parallel_ports:\n  - address: 0x378\n    jtag_cable: {tdi: 2, tck: 3, tms: 4, tdo: 13}\n' \
  >>"$bsdl_bench"
"$(dirname "$serve_tool")/benchrig-bench" "$bsdl_bench" >"$work/bsdl_described"
ir_total=$(awk '$2 == "IR" { sum += $3 } END { print sum }' "$work/bsdl_described")
devices=$(grep -c '^  [^ ].*  IR ' "$work/bsdl_described")
serve bsdl "$bsdl_bench"
printf 'cable DLC5 ppdev %s\ndetect\nquit\n' "$work/bsdl/dev/parport0" |
  timeout 60 jtag -q >"$work/urjtag_bsdl" 2>&1 || { cat "$work/urjtag_bsdl"; echo "FAIL: jtag" >&2; exit 1; }
expected=("IR length: $ir_total" "Chain length: $devices")
while read -r idcode; do
  expected+=("($idcode)")
done < <(grep -o 'IDCODE 0x[0-9A-F]*' "$work/bsdl_described" | cut -d' ' -f2)
[ "${#expected[@]}" -gt 2 ] || { cat "$work/bsdl_described"; echo "FAIL: no IDCODE described" >&2; exit 1; }
for line in "${expected[@]}"; do
  grep -qF "$line" "$work/urjtag_bsdl" ||
    { cat "$work/bsdl_described" "$work/urjtag_bsdl"; echo "FAIL: urjtag: no '$line'" >&2; exit 1; }
done
echo "ok: urjtag measures the BSDL-described chain as the library reads it (${expected[*]})"
next_case bsdl
