#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in their own build folder and runs each for a while.
#
#   tools/fuzz.sh [seconds] [target...]
#
# seconds   how long each target runs (default 30)
# target    names as listed by --list (default: all of them)
#
# Environment:
#   QLN_FUZZ_BUILD_DIR  build folder (default <repo>/build-fuzz)
#   QLN_FUZZ_JOBS       targets run at the same time (default 2)
#   QLN_FUZZ_NO_BUILD=1 use the build folder as it is
#   QLN_FUZZ_WORK       where the grown corpora, logs and findings go
#                       (default <build folder>/fuzz-work); kept between runs,
#                       so a long run continues from what earlier runs found
#
# Each target starts from its seed corpus in the repository plus the corpus
# grown by earlier runs. A finding (crash, sanitizer report, leak, time-out)
# stops that target, leaves the input as <work>/<target>/crash-* (or leak-*,
# timeout-*, oom-*) and makes the script exit 1. Replay one with
#   <build folder>/bin/<target> <file>
# and keep it as a regression seed by copying it into the target's corpus folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QLN_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${QLN_FUZZ_JOBS:-2}"
work="${QLN_FUZZ_WORK:-$build/fuzz-work}"

seconds=30
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

if [ "${QLN_FUZZ_NO_BUILD:-0}" != "1" ]; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQLN_FUZZ=ON -DQLN_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "${QLN_FUZZ_BUILD_JOBS:-$(nproc)}" --target qln_fuzz_all
fi

list="$build/qln_fuzz_targets.txt"
if [ ! -f "$list" ]; then
  echo "fuzz: no $list (configure with -DQLN_FUZZ=ON first)" >&2
  exit 2
fi
if [ "${1:-}" = "--list" ]; then
  cut -f1 "$list"
  exit 0
fi

declare -A exe corpus
names=()
while IFS=$'\t' read -r name path seeds; do
  exe[$name]="$path"
  corpus[$name]="$seeds"
  names+=("$name")
done <"$list"
if [ $# -gt 0 ]; then
  for t in "$@"; do
    if [ -z "${exe[$t]:-}" ]; then
      echo "fuzz: unknown target $t (tools/fuzz.sh --list)" >&2
      exit 2
    fi
  done
  names=("$@")
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Memory limits of a target (libFuzzer options) where outside input must not
# size an allocation beyond what the largest scanner model needs; the others
# run with -rss_limit_mb=4096.
declare -A limits=(
  [fuzz_design_data]="-rss_limit_mb=2048 -malloc_limit_mb=64"
)

# One target: grown corpus first (libFuzzer adds new inputs there), seeds second.
run_one() {
  local name="$1"
  local dir="$work/$name"
  mkdir -p "$dir/corpus"
  rm -f "$dir/status"
  local limit
  read -r -a limit <<<"${limits[$name]:--rss_limit_mb=4096}"
  set +e
  "${exe[$name]}" -max_total_time="$seconds" -timeout=25 "${limit[@]}" -max_len=8192 \
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$dir/" \
    "$dir/corpus" "${corpus[$name]}" >"$dir/log.txt" 2>&1
  local rc=$?
  set -e
  echo "$rc" >"$dir/status"
  local last
  last="$(grep -E '^#[0-9]+.*(cov|ft):' "$dir/log.txt" | tail -n 1 || true)"
  local execs cov ft
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz: %-24s ok       %ss execs=%s cov=%s ft=%s\n' "$name" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}"
  else
    printf 'fuzz: %-24s FINDING  (exit %s) log %s\n' "$name" "$rc" "$dir/log.txt"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$dir/log.txt" | head -n 20 | sed 's/^/      /'
  fi
  return "$rc"
}

mkdir -p "$work"
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait || true
failed=0
for name in "${names[@]}"; do
  [ "$(cat "$work/$name/status" 2>/dev/null)" = "0" ] || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FINDINGS (see above)" >&2
  exit 1
fi
echo "fuzz: ${#names[@]} targets, ${seconds}s each, no finding"
