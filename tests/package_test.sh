#!/usr/bin/env bash
# The installable zip: the host's install file, both plugins byte for byte,
# and the same bytes every time it is made from the same plugins.
# Usage: package_test.sh BUILD_DIR WINEPREFIX
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
x64="$build/bin/Shredmoor.wfx64"
x86="$build/../x86/bin/Shredmoor.wfx"
[ -f "$x86" ] || { echo "SKIP: the 32-bit plugin was not built next to $build"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/tools/package.py" "$x64" "$x86" "$work/a.zip" || exit 1
sleep 1  # a time stamp taken from the clock would now differ
python3 "$root/tools/package.py" "$x64" "$x86" "$work/b.zip" || exit 1

python3 - "$work/a.zip" "$work/b.zip" "$x64" "$x86" <<'PY'
import struct, sys, zipfile
a, b, x64, x86 = sys.argv[1:]
failures = []
if open(a, "rb").read() != open(b, "rb").read():
    failures.append("two packages of the same plugins differ")
z = zipfile.ZipFile(a)
names = z.namelist()
if names != ["pluginst.inf", "Shredmoor.wfx", "Shredmoor.wfx64"]:
    failures.append(f"entries are {names}")
inf = z.read("pluginst.inf").decode("ascii").split("\r\n")
for line in ["[plugininstall]", "type=wfx", "file=Shredmoor.wfx", "defaultdir=Shredmoor"]:
    if line not in inf:
        failures.append(f"pluginst.inf lacks {line!r}")
if not any(l.startswith("description=") and len(l) > len("description=") for l in inf):
    failures.append("pluginst.inf lacks a description")
for name, path in [("Shredmoor.wfx64", x64), ("Shredmoor.wfx", x86)]:
    data = open(path, "rb").read()
    if z.read(name) != data:
        failures.append(f"{name} in the zip differs from the built plugin")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    if stamp != 0:
        failures.append(f"{name} carries a link time stamp ({stamp}); rebuilds would differ")
for f in failures:
    print("FAIL:", f)
print("package checks passed" if not failures else f"{len(failures)} package check(s) failed")
sys.exit(1 if failures else 0)
PY
