#!/usr/bin/env bash
# Checks the run path (DT_RUNPATH and DT_RPATH) of every program and shared
# object below a build folder: each element must be an absolute folder or
# start with $ORIGIN. An empty element, or a relative one, makes the dynamic
# loader search the folder the program is started in.
#
#   cmake/check-run-paths.sh <build folder> [readelf]
set -uo pipefail
build="${1:?build folder}"
readelf="${2:-readelf}"
command -v "$readelf" >/dev/null || { echo "check-run-paths: no $readelf" >&2; exit 2; }

# One readelf reads many files at a time (a process per file took most of the
# test's time on a build tree of large sanitizer programs); awk takes each
# file's ELF type (EXEC or DYN; objects and archives have no run path) and
# its run paths from the "File:" sections. Only ELF files are handed over (the
# magic read by the shell itself): llvm-readelf stops at the first file that
# is none. readelf heads its sections with "File:" only when it reads more
# than one file, so a batch of one gets that line here.
elves=()
while IFS= read -r -d '' file; do
  magic=""
  LC_ALL=C IFS= read -r -n 4 magic <"$file" 2>/dev/null || true
  [ "$magic" = $'\177ELF' ] && elves+=("$file")
done < <(find "$build" -type f \( -perm -u=x -o -name '*.so' -o -name '*.so.*' \) -print0)
counts="$(for ((i = 0; i < ${#elves[@]}; i += 64)); do
    batch=("${elves[@]:i:64}")
    [ "${#batch[@]}" -eq 1 ] && echo "File: ${batch[0]}"
    "$readelf" -h -d -W "${batch[@]}" 2>/dev/null
  done |
  awk -v build="$build/" '
    function finish() {
      if (file != "" && (type == "EXEC" || type == "DYN")) checked++
    }
    function check(path,    n, i, e, parts) {
      n = split(path, parts, ":")
      for (i = 1; i <= n; i++) {
        e = parts[i]
        if (e ~ /^\// || e == "$ORIGIN" || e ~ /^\$ORIGIN\// || e == "${ORIGIN}" || e ~ /^\$\{ORIGIN\}\//) continue
        name = file; sub("^" build, "", name)
        printf "check-run-paths: %s: run path [%s] has the element \"%s\"\n", name, path, e > "/dev/stderr"
        bad++
        return
      }
    }
    /^File: / { finish(); file = substr($0, 7); type = ""; next }
    /^  Type: +/ { type = $2; next }
    /\((RUN)?PATH\)/ {
      if (type != "EXEC" && type != "DYN") next
      line = $0
      sub(/.*\[/, "", line); sub(/\]$/, "", line)
      check(line)
    }
    END { finish(); printf "%d %d\n", checked, bad }
  ')"
checked="${counts% *}"
bad="${counts#* }"
echo "check-run-paths: $checked programs and shared objects, $bad with a run path that names the current folder"
[ "$checked" -gt 0 ] || { echo "check-run-paths: nothing built below $build" >&2; exit 1; }
[ "$bad" -eq 0 ]
