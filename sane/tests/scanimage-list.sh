#!/usr/bin/env bash
# scanimage -L through libsane's dll loader finds and loads the backend from
# the build's bin folder; its trace at level 3 brackets init and exit.
# $1 = bin folder, $2 = sanitizer runtime to preload (empty without one)
set -euo pipefail
bin="$1"; runtime="${2:-}"
command -v scanimage >/dev/null || { echo "scanimage missing (sane-utils)"; exit 77; }
dir="$(mktemp -d /tmp/sane_scanimage.XXXXXX)"
trap 'rm -rf "$dir"' EXIT
echo qln >"$dir/dll.conf"
mkdir "$dir/root"
preload=()
if [ -n "$runtime" ]; then
  [ -f "$runtime" ] || { echo "sanitizer runtime $runtime missing: the instrumented backend cannot load into scanimage"; exit 77; }
  # scanimage itself is not instrumented: the backend's runtime comes first.
  preload=(LD_PRELOAD="$runtime" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0")
fi
env "${preload[@]}" QLN_ROOT="$dir/root" QLN_TRACELEVEL=3 TMPDIR="$dir" SANE_CONFIG_DIR="$dir" \
  LD_LIBRARY_PATH="$bin" SANE_DEBUG_DLL=4 timeout 120 scanimage -L >"$dir/out" 2>&1 || {
  echo "scanimage -L failed"; cat "$dir/out"; exit 1; }
log="$dir/QLN_WIADRV.log"
[ -f "$log" ] || { echo "no trace written"; cat "$dir/out"; exit 1; }
cat "$log"
# Enter and Leave of init, then of exit, in that order and at the same indentation.
texts="$(sed -E 's/^\([^)]*\) +[0-9]+   //; s/ \(-?[0-9]+\)$//' "$log" | grep -E '(Enter|Leave): sane_qln_(init|exit)$')"
expected="$(printf ' Enter: sane_qln_init\n Leave: sane_qln_init\n Enter: sane_qln_exit\n Leave: sane_qln_exit')"
[ "$texts" = "$expected" ] || { echo "unexpected call trace:"; echo "$texts"; exit 1; }
# The loader took our file, answered by our init (1.0.<build>).
grep -q "dlopen()ing \`$bin/libsane-qln.so.1'" "$dir/out" || { echo "dll loader did not open the backend"; cat "$dir/out"; exit 1; }
grep -q "backend \`qln' is version 1.0." "$dir/out" || { echo "no version from the backend's init"; cat "$dir/out"; exit 1; }
echo "backend loaded"
