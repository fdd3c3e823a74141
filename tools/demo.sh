#!/usr/bin/env bash
# The main job: sets up the machine, builds the release configuration, starts
# the scanner emulator on loopback, lets the scanner library find it through
# the registered network scanners of Settings.ini, opens and closes it, and
# stops the emulator again. Everything runs below a private demo root folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup-debian.sh"
build="${QLN_BUILD_DIR:-$here/build-release}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQLN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null

# QLN_DEMO_PIPELINE=cis or ccd: the emulated scanner is the emulator's CIS or
# CCD pipeline model (raw camera lines that the library's pipeline library
# assembles); the page is then written as a TIFF file.
pipeline=()
targets=(qln-scanner-emulator qln-list-scanners qln-scan-page)
page_name=qln-demo-page.pnm
case "${QLN_DEMO_PIPELINE:-}" in
  "") ;;
  cis|ccd) pipeline=(--pipeline "$QLN_DEMO_PIPELINE"); targets+=(PipralLib); page_name=qln-demo-page.tif ;;
  *) echo "QLN_DEMO_PIPELINE must be cis or ccd" >&2; exit 2 ;;
esac
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export QLN_ROOT="$(mktemp -d /tmp/qln-demo.XXXXXX)"
emulator_out="$QLN_ROOT/emulator.out"
"$build/bin/qln-scanner-emulator" --address 127.0.0.1 --no-discovery --host-name QLNEMU-DEMO \
    --serial DEMO00000001 "${pipeline[@]}" >"$emulator_out" 2>&1 &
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
if [ -z "$port" ]; then
  echo "the emulator did not start:" >&2
  cat "$emulator_out" >&2
  exit 1
fi
echo "scanner emulator listening on 127.0.0.1:$port"

# The scanning application's settings file with one registered network scanner.
settings_dir="$QLN_ROOT/common/Qln"
mkdir -p "$settings_dir"
cat >"$settings_dir/Settings.ini" <<INI
[RemoteScanners]
Use=1
[Scanner1]
IP=127.0.0.1
HostName=QLNEMU-DEMO
Port=$port
Serial=DEMO00000001
INI

"$build/bin/qln-list-scanners"

# Scan one page from the scanner just listed. The page is kept outside the
# demo root (which is removed at the end): in $QLN_DEMO_OUT, else here.
out_dir="${QLN_DEMO_OUT:-$PWD}"
mkdir -p "$out_dir"
page="$(cd "$out_dir" && pwd)/$page_name"
"$build/bin/qln-scan-page" -c -r 150 "$page"
echo "scanned page: $page"
