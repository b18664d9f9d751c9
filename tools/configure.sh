#!/usr/bin/env bash
# Configures and builds both build trees: build/x86 (32-bit) and build/x64
# (64-bit), with their test programs when asked; the 32-bit tree's tests
# then join the 64-bit tree's. With --standin, only build/x64 with the
# plugin and the stand-in host, to try the plugin under Wine.
# Usage: configure.sh [--tests | --standin]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
standin=0
case ${1:-} in
  "") ;;
  --tests) tests=ON ;;
  # The stand-in host is declared with the test programs; building it
  # builds none of them.
  --standin) tests=ON standin=1 ;;
  *) echo "configure.sh: unknown option $1" >&2; exit 2 ;;
esac
jobs=$(nproc)
x86_build=""
[ "$tests" = ON ] && x86_build="$root/build/x86"

build() {  # build TREE TOOLCHAIN [cmake options...]
  local tree=$1 toolchain=$2
  shift 2
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSHREDMOOR_BUILD_TESTS=$tests "$@" >/dev/null
  if [ "$standin" = 1 ]; then
    cmake --build "$tree" --target standin_host -j "$jobs"
  elif [ "$tests" = ON ]; then
    cmake --build "$tree" -j "$jobs"
  else
    cmake --build "$tree" --target shredmoor_plugin -j "$jobs"
  fi
}
if [ "$standin" = 1 ]; then
  build "$root/build/x64" mingw-x86_64.cmake
  exit 0
fi
build "$root/build/x86" mingw-i686.cmake
build "$root/build/x64" mingw-x86_64.cmake -DSHREDMOOR_X86_DLL="$root/build/x86/bin/Shredmoor.wfx" \
  -DSHREDMOOR_X86_BUILD="$x86_build"
