#!/usr/bin/env bash
# The scan example's whole run for a 200 MB colour page (600 dpi, 12 x 15.43
# inches) from the emulator on loopback, against sending the same bytes over a
# loopback TCP connection into a file (python3: a sendfile server and a client
# that writes what it receives). Rounds alternate; prints each round's times.
# The files lie in /dev/shm (or QLN_BENCH_DIR) for both sides.
# Usage: bench/scan_page_vs_loopback.sh [build dir] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-rel}"
rounds="${2:-5}"
# Both sides write their 200 MB into a memory-backed folder when there is one
# (QLN_BENCH_DIR chooses another): on a disc the kernel's write-back of the
# earlier rounds' pages stalls whichever side writes when it starts (seconds).
workdir="${QLN_BENCH_DIR:-$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)}"
export QLN_ROOT="$(mktemp -d "$workdir/qln-pagebench.XXXXXX")"
emulator_out="$QLN_ROOT/emulator.out"
"$build/bin/qln-scanner-emulator" --address 127.0.0.1 --no-discovery --host-name QLNEMU-BENCH \
    --serial BENCH0000001 >"$emulator_out" 2>&1 &
emulator_pid=$!
cleanup() {
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  rm -rf "$QLN_ROOT"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  grep -q '^ready' "$emulator_out" && break
  sleep 0.1
done
port="$(awk '/^command port 0 /{print $4}' "$emulator_out")"
mkdir -p "$QLN_ROOT/common/Qln"
printf '[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-BENCH\nPort=%s\nSerial=BENCH0000001\n' \
    "$port" >"$QLN_ROOT/common/Qln/Settings.ini"
printf '[LOG]\nTRACELEVEL=0\n[IP]\nAutoIP=none\n' >"$QLN_ROOT/QlnLowLevel64.INI"
export QLN_LOWLEVEL_INI="$QLN_ROOT/QlnLowLevel64.INI"

page="$QLN_ROOT/page.pnm"
copy="$QLN_ROOT/copy.pnm"
now() { date +%s.%N; }
for round in $(seq 1 "$rounds"); do
  t0=$(now)
  "$build/bin/qln-scan-page" -c -r 600 -w 12 -l 15.4334 "$page" >/dev/null
  t1=$(now)
  python3 - "$page" "$copy" <<'PY'
import os, socket, sys, threading
src, dst = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
def serve():
    c, _ = listener.accept()
    with open(src, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        sent = 0
        while sent < size:
            sent += os.sendfile(c.fileno(), f.fileno(), sent, size - sent)
    c.close()
t = threading.Thread(target=serve)
t.start()
c = socket.create_connection(listener.getsockname())
buf = bytearray(8 << 20)
view = memoryview(buf)
with open(dst, "wb") as out:
    while True:
        n = c.recv_into(buf)
        if n == 0:
            break
        out.write(view[:n])
t.join()
PY
  t2=$(now)
  cmp -s "$page" "$copy" || { echo "the copy differs" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v r="$round" -v s="$(stat -c %s "$page")" \
    'BEGIN { printf "round %d: %d bytes, scan example %.3f s, loopback into a file %.3f s: %.2fx\n", r, s, b - a, c - b, (b - a) / (c - b) }'
  rm -f "$copy"
done
