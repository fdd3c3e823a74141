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
# its run paths from the "File:" sections. A file that is no ELF file has a
# "File:" line and no type. /dev/null goes with every batch: readelf heads
# its sections with "File:" only when it reads more than one file.
counts="$(find "$build" -type f \( -perm -u=x -o -name '*.so' -o -name '*.so.*' \) -print0 |
  xargs -0 -r -n 64 "$readelf" -h -d -W /dev/null 2>/dev/null |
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
