#!/usr/bin/env bash
# Builds both plugins and every test program, then runs all tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/configure.sh" --tests
cd "$root/build/x64"
ctest --output-on-failure -j "$(nproc)" "$@"
