#!/usr/bin/env bash
# The main job: sets up the machine, builds the release configuration and
# calibrates an emulated CIS scanner end to end. The scanner emulator starts on
# loopback with an optical model whose sensors are not calibrated; the
# calibration report measures the scanner ("before"); the calibration program
# "First Calibration" runs through the host service library and the worker
# (qln-fidello-host), which answers the sheet questions by putting the
# calibration sheet and then the stitching sheet in through the emulator's
# control socket and shows the progress; the report measures again ("after")
# and prints, camera by camera, how far the scanner is from the truth before
# and after.
#
#   QLN_DEMO=scan bash tools/demo.sh   the page scan instead: the scanner library
#                                      finds the emulator, opens it and scans a page
# Ctrl-C during the calibration cancels it (CancelTest); a second one ends it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup-debian.sh"
build="${QLN_BUILD_DIR:-$here/build-release}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQLN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null

demo="${QLN_DEMO:-calibration}"
case "$demo" in
  calibration|scan) ;;
  *) echo "QLN_DEMO must be calibration or scan" >&2; exit 2 ;;
esac

# QLN_DEMO_PIPELINE=cis or ccd (page scan): the emulated scanner is the
# emulator's CIS or CCD pipeline model (raw camera lines that the library's
# pipeline library assembles); the page is then written as a TIFF file.
pipeline=()
targets=(qln-scanner-emulator qln-list-scanners qln-scan-page)
page_name=qln-demo-page.pnm
case "${QLN_DEMO_PIPELINE:-}" in
  "") ;;
  cis|ccd) pipeline=(--pipeline "$QLN_DEMO_PIPELINE"); targets+=(PipralLib); page_name=qln-demo-page.tif ;;
  *) echo "QLN_DEMO_PIPELINE must be cis or ccd" >&2; exit 2 ;;
esac
if [ "$demo" = calibration ]; then
  targets=(qln-scanner-emulator qln-fidello-host qln-calibration-report FidelloService FidelloWorker
           QlnLowLevel64 PipralLib Calport Sharedstate qln_operator Faultlex qln_imagefiles)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# What the run leaves is kept outside the build: in $QLN_DEMO_OUT, else here.
out_dir="${QLN_DEMO_OUT:-$PWD}"
mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
if [ "$demo" = calibration ]; then
  # The calibration's own root folder (settings, registry, logs, result
  # files, backups) is kept for reading afterwards.
  export QLN_ROOT="$(mktemp -d "$out_dir/qln-demo-calibration.XXXXXX")"
else
  export QLN_ROOT="$(mktemp -d /tmp/qln-demo.XXXXXX)"
fi
emulator_out="$QLN_ROOT/emulator.out"
control="$QLN_ROOT/emulator.control"
preset=cis-level
seed="${QLN_DEMO_SEED:-3}"
emulator_args=(--address 127.0.0.1 --no-discovery --host-name QLNEMU-DEMO --serial DEMO00000001)
if [ "$demo" = calibration ]; then
  # A CIS scanner of four cameras, never calibrated, with no sheet in it.
  emulator_args+=(--name "Demo CIS Scanner" --optics "$preset" --optics-seed "$seed" --sheet none
                  --control-socket "$control")
else
  emulator_args+=("${pipeline[@]}")
fi
"$build/bin/qln-scanner-emulator" "${emulator_args[@]}" >"$emulator_out" 2>&1 &
emulator_pid=$!
cleanup() {
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  if [ "$demo" = scan ]; then rm -rf "$QLN_ROOT"; fi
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

if [ "$demo" = scan ]; then
  "$build/bin/qln-list-scanners"
  # Scan one page from the scanner just listed.
  page="$out_dir/$page_name"
  "$build/bin/qln-scan-page" -c -r 150 "$page"
  echo "scanned page: $page"
  exit 0
fi

report="$QLN_ROOT/report"
mkdir -p "$report"
host="$build/bin/qln-fidello-host"
# The scanner's name as the host service library lists it.
"$host" --scanners-out "$QLN_ROOT/scanners.xml" >/dev/null
scanner_name="$(sed -n "s/.*<ScannerEntry id='[0-9]*' name='\([^']*\)'.*/\1/p" "$QLN_ROOT/scanners.xml" | head -n 1)"
if [ -z "$scanner_name" ]; then
  echo "the host service library lists no scanner" >&2
  exit 1
fi
measure=("$build/bin/qln-calibration-report" measure --scanner-name "$scanner_name" --control "$control"
         --optics "$preset" --optics-seed "$seed" --out "$report")

# A measurement exits 1 when the scanner misses the goals (as an uncalibrated
# one does), 2 when it could not measure.
measure_step() {
  local rc=0
  "${measure[@]}" --label "$1" || rc=$?
  if [ "$rc" -ge 2 ]; then echo "the $1 measurement failed" >&2; exit 1; fi
}

echo "== the scanner before its calibration"
measure_step before

echo "== the calibration program \"First Calibration\" (Ctrl-C cancels it)"
calibration_rc=0
# The shell ignores Ctrl-C while the host runs, so that the host's cancel
# (and the emulator behind it) can finish the run; the host's every call and
# callback is traced to a file.
trap '' INT
"$host" --test-name "First Calibration" --sheet-control "$control" --progress-bar --interrupt-cancels \
    --fail-on-error --wait-limit-ms 600000 --trace-out "$QLN_ROOT/host.trace" || calibration_rc=$?
trap - INT
result_file="$(find "$QLN_ROOT" -path '*/Log/*' -name '*.ini' -newer "$QLN_ROOT/scanners.xml" | sort | tail -n 1)"
log_file="$(find "$QLN_ROOT" -path '*/Log/*' -name '*.log' -newer "$QLN_ROOT/scanners.xml" | sort | tail -n 1)"
if [ -z "$result_file" ]; then
  echo "the run ended before its first task wrote a result (a sheet withheld or the run cancelled): see $QLN_ROOT/host.trace" >&2
fi
# A scanner that was not calibrated has no "after": the host says why
# (exit status 5: the run was cancelled and the scanner given back as it
# was; 4: the run or the restore after it failed, the run log says which).
if [ "$calibration_rc" -ne 0 ]; then
  case "$calibration_rc" in
    5) reason="the calibration was cancelled; the scanner has its calibration from before the run" ;;
    4) reason="the calibration failed (or the restore of the scanner's calibration after it did)" ;;
    3) reason="the calibration did not end in time" ;;
    *) reason="the calibration host could not run it" ;;
  esac
  echo "$reason (exit status $calibration_rc): no \"after\" report" >&2
  echo "result file:  ${result_file:-(none)}" >&2
  echo "run log:      ${log_file:-(none)}" >&2
  if [ -n "$log_file" ]; then grep -E "Restore: Succeeded|Restore failed" "$log_file" >&2 || true; fi
  echo "the host's trace: $QLN_ROOT/host.trace; the measurement before: $report/before.ini" >&2
  exit 1
fi

echo "== the scanner after its calibration"
measure_step after
compare_rc=0
result_args=()
if [ -n "$result_file" ]; then result_args=(--result "$result_file"); fi
"$build/bin/qln-calibration-report" compare --out "$report" "${result_args[@]}" || compare_rc=$?

echo
echo "result file:  ${result_file:-(none)}"
echo "run log:      ${log_file:-(none)}"
echo "report page:  $report/report.png, $report/report.pdf (the calibration at a glance)"
echo "pictures:     $report/before-after.png (before | after), $report/before.png, $report/after.png"
echo "measurements: $report/before.ini, $report/after.ini"
echo "IT8 charts:   $report/after-it8-<camera>.tif (for scanin with examples/calibration_report/charts/qln-it8.cht, qln-it8.cie)"
echo "everything of this run is kept in $QLN_ROOT"
exit "$compare_rc"
