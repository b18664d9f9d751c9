#!/usr/bin/env bash
# Builds both plugins and the installable package into dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/configure.sh"
# The version is the project's own, as CMake read it from CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/x64/CMakeCache.txt")
[ -n "$version" ] || { echo "build.sh: no project version in build/x64/CMakeCache.txt" >&2; exit 1; }
package="Shredmoor-$version.zip"
mkdir -p "$root/dist"
cp "$root/build/x64/bin/Shredmoor.wfx64" "$root/build/x86/bin/Shredmoor.wfx" "$root/dist/"
python3 "$root/tools/package.py" "$root/dist/Shredmoor.wfx64" "$root/dist/Shredmoor.wfx" "$root/dist/$package"
echo "Built in $root/dist: Shredmoor.wfx64, Shredmoor.wfx, $package"
