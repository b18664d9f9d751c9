#!/usr/bin/env bash
# Configures and builds both plugin trees: build/x86 (32-bit, plugin only)
# and build/x64 (64-bit, with tests when asked). Usage: configure.sh [--tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
jobs=$(nproc)

cmake -S "$root" -B "$root/build/x86" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/x86" --target shredmoor_plugin -j "$jobs"

cmake -S "$root" -B "$root/build/x64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSHREDMOOR_BUILD_TESTS=$tests \
  -DSHREDMOOR_X86_DLL="$root/build/x86/bin/Shredmoor.wfx" >/dev/null
if [ "$tests" = ON ]; then
  cmake --build "$root/build/x64" -j "$jobs"
else
  cmake --build "$root/build/x64" --target shredmoor_plugin -j "$jobs"
fi
