#!/usr/bin/env bash
# Runs a Windows program in the build tree's Wine prefix: wine-run.sh PREFIX PROGRAM [ARGS...]
# The program's output goes through a file: Wine's helper processes (the
# desktop window process among them) inherit its handles and outlive it, and
# a caller reading a pipe would wait for them too.
set -uo pipefail
# Wine takes only an absolute prefix; a relative one is taken from here.
case "$1" in
  /*) export WINEPREFIX="$1" ;;
  *) export WINEPREFIX="$PWD/$1" ;;
esac
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
log=$(mktemp)
trap 'rm -f "$log"' EXIT
/usr/lib/wine/wine64 "$@" </dev/null >"$log" 2>&1
status=$?
cat "$log"
exit $status
