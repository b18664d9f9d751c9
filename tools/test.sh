#!/usr/bin/env bash
# Builds both plugins and every test program, then runs all tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/configure.sh" --tests
cd "$root/build/x64"
# One test program at a time: they share one Wine desktop, and a window of
# one program would take the activation and focus that another one checks.
ctest --output-on-failure "$@"
