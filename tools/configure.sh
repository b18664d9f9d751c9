#!/usr/bin/env bash
# Configures and builds both build trees: build/x86 (32-bit) and build/x64
# (64-bit), with their test programs when asked; the 32-bit tree's tests
# then join the 64-bit tree's. Usage: configure.sh [--tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
jobs=$(nproc)
x86_build=""
[ "$tests" = ON ] && x86_build="$root/build/x86"

build() {  # build TREE TOOLCHAIN [cmake options...]
  local tree=$1 toolchain=$2
  shift 2
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSHREDMOOR_BUILD_TESTS=$tests "$@" >/dev/null
  if [ "$tests" = ON ]; then
    cmake --build "$tree" -j "$jobs"
  else
    cmake --build "$tree" --target shredmoor_plugin -j "$jobs"
  fi
}
build "$root/build/x86" mingw-i686.cmake
build "$root/build/x64" mingw-x86_64.cmake -DSHREDMOOR_X86_DLL="$root/build/x86/bin/Shredmoor.wfx" \
  -DSHREDMOOR_X86_BUILD="$x86_build"
