#!/usr/bin/env bash
# Builds the plugin package into dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/configure.sh"
mkdir -p "$root/dist"
cp "$root/build/x64/bin/Shredmoor.wfx64" "$root/build/x86/bin/Shredmoor.wfx" "$root/dist/"
echo "Built: $root/dist/Shredmoor.wfx64 $root/dist/Shredmoor.wfx"
