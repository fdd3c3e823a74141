#!/bin/sh
# xvfb-run-own.sh [-s "SERVER ARGS"] COMMAND [ARG...]
# Runs a command on a virtual X display of its own and ends that display
# after it. The server picks its display number itself (-displayfd) once it
# holds it, so tests that start at the same moment never share a display:
# "xvfb-run -a" picks a free number before its server holds it, two runs at
# once can pick the same one, and the loser's command then talks to the
# other run's server until that run ends and takes the display away.
set -eu
server_args="-screen 0 1024x768x24"
if [ "${1:-}" = "-s" ]; then
  server_args="$2"
  shift 2
fi
[ "$#" -gt 0 ] || { echo "xvfb-run-own.sh: no command" >&2; exit 2; }
dir="$(mktemp -d "${TMPDIR:-/tmp}/xvfb-own.XXXXXX")"
xpid=""
finish() {
  if [ -n "$xpid" ]; then
    kill -TERM "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" 2>"$dir/server.log" &
xpid=$!
number=""
read -r number <"$dir/display" || true
if [ -z "$number" ]; then
  cat "$dir/server.log" >&2
  echo "xvfb-run-own.sh: the virtual X server did not start" >&2
  exit 1
fi
rc=0
DISPLAY=":$number" "$@" || rc=$?
exit "$rc"
