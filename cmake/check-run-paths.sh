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

checked=0
bad=0
while IFS= read -r -d '' file; do
  # ELF files of type EXEC (2) or DYN (3); objects and archives have no run path.
  [ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' \n')" = "177ELF" ] || continue
  type="$(od -An -t u1 -j 16 -N 1 "$file" | tr -d ' \n')"
  [ "$type" = "2" ] || [ "$type" = "3" ] || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    IFS=':' read -r -a elements <<<"$path:"
    # A trailing ":" is an empty element too; the one added above is not.
    count=$(($(tr -cd ':' <<<"$path" | wc -c) + 1))
    for ((i = 0; i < count; i++)); do
      element="${elements[i]:-}"
      case "$element" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *)
          echo "check-run-paths: ${file#"$build"/}: run path [$path] has the element \"$element\"" >&2
          bad=$((bad + 1))
          break
          ;;
      esac
    done
  done < <("$readelf" -d -W "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p')
done < <(find "$build" -type f \( -perm -u=x -o -name '*.so' -o -name '*.so.*' \) -print0)

echo "check-run-paths: $checked programs and shared objects, $bad with a run path that names the current folder"
[ "$checked" -gt 0 ] || { echo "check-run-paths: nothing built below $build" >&2; exit 1; }
[ "$bad" -eq 0 ]
