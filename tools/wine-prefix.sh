#!/usr/bin/env bash
# Creates the build tree's Wine prefix once (null graphics driver, so windows
# and message boxes work without an X server) and starts a wineserver that
# outlives single test programs, so each start stays cheap.
# Usage: wine-prefix.sh PREFIX
set -euo pipefail
# Wine takes only an absolute prefix; a relative one is taken from here.
case "$1" in
  /*) export WINEPREFIX="$1" ;;
  *) export WINEPREFIX="$PWD/$1" ;;
esac
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
unset DISPLAY

if [ ! -f "$WINEPREFIX/.shredmoor-ready" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$server" -w
  touch "$WINEPREFIX/.shredmoor-ready"
fi
# Persistent for a while after the last program ends, then it quits by itself.
"$server" -p30 </dev/null >/dev/null 2>&1 || true  # fails when one already runs
