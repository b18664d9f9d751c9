#!/usr/bin/env bash
# Builds both plugins and the installable package into dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/configure.sh"
mkdir -p "$root/dist"
cp "$root/build/x64/bin/Shredmoor.wfx64" "$root/build/x86/bin/Shredmoor.wfx" "$root/dist/"
python3 "$root/tools/package.py" "$root/dist/Shredmoor.wfx64" "$root/dist/Shredmoor.wfx" \
  "$root/dist/Shredmoor-1.0.1.zip"
echo "Built in $root/dist: Shredmoor.wfx64, Shredmoor.wfx, Shredmoor-1.0.1.zip"
