#!/usr/bin/env bash
# Builds both plugins and every test program, then runs all tests: the
# 64-bit ones under this machine's Wine and again under Debian 13's Wine 10
# (label wine10, tools/wine10/), the 32-bit ones (label x86) under 32-bit
# Wine in an emulated machine (tools/x86/). ctest arguments are passed
# through, for example -L x86 for the 32-bit suite alone or -R NAME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" --with-x86-runtime
# The whole suite's first run makes the Wine 10 lane's Debian 13 root (a
# download) while the build keeps the processors busy; its CTest entry,
# wine10_root, then waits for it, and makes it itself when not started here.
if [ $# -eq 0 ]; then
  mkdir -p "$root/build/x64/wine10"
  "$root/tools/wine10/root.sh" "$root/build/x64/wine10/root" >"$root/build/x64/wine10/early.log" 2>&1 &
fi
"$root/tools/configure.sh" --tests
cd "$root/build/x64"
# The 32-bit programs run in one boot of the emulated machine; when only some
# of their entries are selected, that boot runs only those.
SHREDMOOR_X86_SELECTED=$(ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: x86:\(.*\)$/\1/p' | tr '\n' ' ')
export SHREDMOOR_X86_SELECTED
# Said once here, before the lane's entries are each skipped for it.
[ -f wine10/root.skipped ] && cat wine10/root.skipped
# Two entries at a time: the Wine 8 and the Wine 10 lane side by side, each
# running one program at a time on its own Wine desktop (their entries hold a
# lock each), while the emulated machine's boots run alone. Given arguments
# come after, so a -j of the caller's wins.
ctest --output-on-failure -j2 "$@"
