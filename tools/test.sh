#!/usr/bin/env bash
# Sets up the machine, builds everything once with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and warnings as errors (the libraries also with
# the fuzzer's coverage instrumentation, so the fuzz targets link from the same
# build), and runs every test; then runs each fuzz target of the same build
# briefly (QLN_FUZZ_SECONDS each, 0 skips; by default a share of 360 s), while,
# as root, the Debian package's gcc Release build (tools/package-test.sh, also
# with warnings as errors) is made beside them; then the package is checked,
# installed and purged. A finding fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# Each phase ends with a line "test: <phase> <seconds> s" (the table of
# tools/README.md, "Time of the test command", is made of them).
phase_start=$(date +%s)
phase_done() {
  local now
  now=$(date +%s)
  echo "test: $1 $((now - phase_start)) s"
  phase_start=$now
}
bash "$here/tools/setup-debian.sh"
phase_done setup
build="${QLN_BUILD_DIR:-$here/build-ci}"
jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# A build folder configured with another compiler (gcc's sanitizer build of
# earlier versions) starts over: cmake keeps the compiler of its cache.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# Line tables are all the sanitizers need for their stack traces; full debug
# information would make the test build several gigabytes. The test build
# links with lld: the sanitizer-instrumented programs are large, and the
# system linker took a sixth of the build's time on two cores.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld" -DCMAKE_SHARED_LINKER_FLAGS="-fuse-ld=lld" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fuse-ld=lld" \
  -DQLN_SANITIZE=ON -DQLN_FUZZ=ON -DQLN_WERROR=ON -DQLN_BUILD_TESTS=ON -DQLN_LIBRARY_PCH=ON "${launcher[@]}"
phase_done configure
cmake --build "$build" -j "$jobs"
phase_done build
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# --timeout is the default. Two kinds of tests leave this phase for the fuzz
# phase, whose runs take a fixed time whatever the machine, and run there
# beside the fuzz targets, each kind in a ctest of its own, one test at a time
# (on four cores or more one chain per test program, see run_beside):
# - the soak tests (label "soak": the remote server's two, each scanning for
#   two minutes whatever the machine);
# - the stress and kill tests (label "stress", RUN_SERIAL): they fork and kill
#   many processes, have a time-out of their own and print a line per tenth of
#   their work; their kill instants are drawn from a whole run timed on the
#   spot, so a busy machine moves the instants, not the result. Among the
#   others each would run alone, holding up the other cores: the calibration
#   kill test alone was about 200 s of this phase on two cores.
# Without fuzz runs they run after the others, one kind after the other.
# ctest runs two tests per core: a fifth of the tests' time on two cores, and
# almost half on eight, is waiting (on the emulated scanners, the services and
# helper programs they start, the host windows), and the cores stood idle
# meanwhile. At most one test per GB of free memory (QLN_CTEST_JOBS fixes it).
free_memory_gb() { echo $(($(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 1048576)); }
ctest_jobs=$((2 * jobs))
memory_gb=$(free_memory_gb)
if [ "$memory_gb" -lt "$ctest_jobs" ]; then ctest_jobs=$memory_gb; fi
if [ "$ctest_jobs" -lt "$jobs" ]; then ctest_jobs=$jobs; fi
ctest_jobs="${QLN_CTEST_JOBS:-$ctest_jobs}"
ctest --test-dir "$build" --output-on-failure -j "$ctest_jobs" --timeout 300 -LE 'soak|stress'
phase_done ctest
beside_log() { echo "$build/$1.log"; }
# The soak or the stress tests, one at a time. On four cores or more each test
# program's tests of the kind run as a chain of their own beside the others'
# (the calibration kill test alone is most of the stress tests' time, and the
# two soaks each scan for a fixed time); on fewer, one chain: the cores are
# busy anyway. One log of the kind, the chains' one after the other.
run_beside() { # soak | stress
  local labels=(-L soak) programs=() pids=() p status=0
  if [ "$1" = "stress" ]; then labels=(-L stress -LE soak); fi
  if [ "$jobs" -lt 4 ]; then
    ctest --test-dir "$build" --output-on-failure --timeout 300 "${labels[@]}" >"$(beside_log "$1")" 2>&1
    return
  fi
  mapfile -t programs < <(ctest --test-dir "$build" -N "${labels[@]}" | sed -n 's/^ *Test *#[0-9]*: \([^: ]*\).*/\1/p' | sort -u)
  for p in "${programs[@]}"; do
    ctest --test-dir "$build" --output-on-failure --timeout 300 "${labels[@]}" -R "^$p(:|\$)" >"$(beside_log "$1-$p")" 2>&1 &
    pids+=("$!")
  done
  for p in "${pids[@]}"; do
    wait "$p" || status=1
  done
  : >"$(beside_log "$1")"
  for p in "${programs[@]}"; do
    cat "$(beside_log "$1-$p")" >>"$(beside_log "$1")"
    rm -f "$(beside_log "$1-$p")"
  done
  return "$status"
}
beside_done() { # soak | stress | package, exit status
  if [ "$2" != "0" ]; then cat "$(beside_log "$1")"; echo "test: a $1 test failed" >&2; exit 1; fi
  if [ "$1" = "package" ]; then
    tail -n 3 "$(beside_log "$1")"
  else
    grep -E 'tests passed|Total Test time' "$(beside_log "$1")"
  fi
}
# The Debian package: built, checked, installed, purged (root only; it changes
# the machine and puts it back, so its checks run alone, after the unit tests
# and the fuzz runs). Its Release build changes nothing on the machine: with
# fuzz runs it is made beside them (see below). QLN_SYSTEM_TESTS=0 leaves it out.
package_test=0
if [ "$(id -u)" = "0" ] && [ "${QLN_SYSTEM_TESTS:-1}" != "0" ]; then package_test=1; fi
package_step() { # all | build | install, niceness (default 0)
  env -u ASAN_OPTIONS -u UBSAN_OPTIONS QLN_PKG_JOBS="$jobs" QLN_PKG_EMULATOR="$build/bin/qln-scanner-emulator" \
    QLN_PKG_STEP="$1" nice -n "${2:-0}" bash "$here/tools/package-test.sh"
}
# The targets run side by side, one per core, as long as each can have 2 GB (a
# target may grow to its -rss_limit_mb only now and then, and then stops with
# a finding of its own). QLN_FUZZ_SECONDS fixes each target's time; without it
# the phase gets QLN_FUZZ_PHASE_SECONDS of wall time (default 360), shared out
# evenly, 30 s at most and 3 s at least per target, so the test command keeps
# its time on a small machine as targets are added.
fuzz_seconds="${QLN_FUZZ_SECONDS:-30}"
if [ "$fuzz_seconds" = "0" ]; then
  if [ "$package_test" = "1" ]; then
    package_step all
    phase_done package
  fi
  for kind in stress soak; do
    status=0; run_beside "$kind" || status=$?
    beside_done "$kind" "$status"
  done
  phase_done "stress and soak"
else
  # The fuzz runs take a fixed time whatever CPU they get, so the package's
  # Release build is made beside them (on two cores it was a sixth of the
  # command, with the cores idle for nothing but the fuzzers); its checks
  # come after them. On four cores or more the calibration kill test is the
  # phase's longest chain, and beside the build at its own priority it took
  # twice its time (505 s on eight cores, 267 s without the build): there
  # the build yields to the stress and soak tests as the fuzz runs do. On
  # fewer the phase is as long as the work of all of them together.
  package_pid=""
  package_nice=0
  if [ "$jobs" -ge 4 ]; then package_nice=5; fi
  if [ "$package_test" = "1" ]; then
    package_step build "$package_nice" >"$(beside_log package)" 2>&1 &
    package_pid=$!
  fi
  run_beside soak &
  soak_pid=$!
  run_beside stress &
  stress_pid=$!
  fuzz_jobs="$jobs"
  memory_gb=$(free_memory_gb)
  if [ "$memory_gb" -lt $((2 * fuzz_jobs)) ]; then fuzz_jobs=$((memory_gb / 2)); fi
  if [ "$fuzz_jobs" -lt 1 ]; then fuzz_jobs=1; fi
  fuzz_jobs="${QLN_FUZZ_JOBS:-$fuzz_jobs}"
  if [ -z "${QLN_FUZZ_SECONDS:-}" ]; then
    targets=$(grep -c . "$build/qln_fuzz_targets.txt" || true)
    fuzz_seconds=30
    if [ "${targets:-0}" -gt 0 ]; then
      share=$(( ${QLN_FUZZ_PHASE_SECONDS:-360} * fuzz_jobs / targets ))
      if [ "$share" -lt "$fuzz_seconds" ]; then fuzz_seconds=$share; fi
      if [ "$fuzz_seconds" -lt 3 ]; then fuzz_seconds=3; fi
    fi
    echo "test: fuzz $targets targets, $fuzz_jobs at a time, $fuzz_seconds s each"
  fi
  # The fuzz runs take their fixed time whatever they get, the stress and
  # soak tests beside them take the time their work needs: the fuzz runs
  # yield to them (nice 5: on two cores the calibration kill test beside two
  # busy processes took 515 s at the same priority, 280 s so).
  fuzz_status=0
  QLN_FUZZ_BUILD_DIR="$build" QLN_FUZZ_NO_BUILD=1 QLN_FUZZ_JOBS="$fuzz_jobs" \
    nice -n 5 bash "$here/tools/fuzz.sh" "$fuzz_seconds" || fuzz_status=$?
  soak_status=0; wait "$soak_pid" || soak_status=$?
  stress_status=0; wait "$stress_pid" || stress_status=$?
  package_status=0
  if [ -n "$package_pid" ]; then wait "$package_pid" || package_status=$?; fi
  beside_done stress "$stress_status"
  beside_done soak "$soak_status"
  if [ -n "$package_pid" ]; then beside_done package "$package_status"; fi
  if [ "$fuzz_status" != "0" ]; then exit "$fuzz_status"; fi
  phase_done "fuzz, stress, soak and package build"
  if [ "$package_test" = "1" ]; then
    package_step install
    phase_done package
  fi
fi
