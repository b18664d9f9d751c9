#!/usr/bin/env bash
# The installable zip: the host's install file, both plugins and both guides
# byte for byte, the licence and the third-party notices, every entry dated with the source's
# last commit, and the same bytes every time it is made from the same commit.
# Usage: package_test.sh BUILD_DIR WINEPREFIX
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
x64="$build/bin/Shredmoor.wfx64"
x86="$build/../x86/bin/Shredmoor.wfx"
[ -f "$x86" ] || { echo "SKIP: the 32-bit plugin was not built next to $build"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package() { python3 "$root/tools/package.py" "$x64" "$x86" "$work/$1"; }

unset SOURCE_DATE_EPOCH
package a.zip || exit 1
sleep 1  # a time stamp taken from the clock would now differ
package b.zip || exit 1
# 2030-06-15 10:20:31 UTC, an odd second: the zip's own field keeps even ones.
SOURCE_DATE_EPOCH=1907835631 package given.zip || exit 1
# Where git cannot answer (no repository, no git), a fixed date.
GIT_DIR=/nonexistent package nogit.zip || exit 1
commit=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo none)

python3 - "$work" "$x64" "$x86" "$root" "$commit" <<'PY'
import struct, sys, time, zipfile
work, x64, x86, root, commit = sys.argv[1:]
failures = []
if open(f"{work}/a.zip", "rb").read() != open(f"{work}/b.zip", "rb").read():
    failures.append("two packages of the same commit differ")
z = zipfile.ZipFile(f"{work}/a.zip")
names = z.namelist()
expected = ["pluginst.inf", "Shredmoor.wfx", "Shredmoor.wfx64", "Readme.txt", "Readme_ru.txt",
            "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]
if names != expected:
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

# The guides as the plugins carry them: UTF-8 with its mark and CR LF.
for name in ["Readme.txt", "Readme_ru.txt"]:
    if name in names and z.read(name) != open(f"{root}/resources/{name}", "rb").read():
        failures.append(f"{name} in the zip differs from resources/{name}")

# The texts as Notepad needs them (CR LF), with the licence word for word.
licence = open(f"{root}/LICENSE", encoding="utf-8").read().replace("\r\n", "\n")
for name in ["LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]:
    text = z.read(name).decode("utf-8")
    if "\n" in text.replace("\r\n", ""):
        failures.append(f"{name} has a line end other than CR LF")
if z.read("LICENSE.txt").decode("utf-8").replace("\r\n", "\n") != licence:
    failures.append("LICENSE.txt differs from LICENSE")
notices = " ".join(z.read("THIRD-PARTY-NOTICES.txt").decode("utf-8").split())
for phrase in ["Copyright (c) 2009-2016 the mingw-w64 project",
               "Redistributions in binary form must reproduce the accompanying copyright notice",
               "winpthreads", "Copyright (c) 2011-2016 mingw-w64 project",
               "Permission is hereby granted, free of charge",
               "GCC Runtime Library Exception", "libgcc", "libstdc++",
               "Copyright (C) 1997-2001 Lucent Technologies"]:
    if phrase not in notices:
        failures.append(f"the third-party notices lack {phrase!r}")

# Dates: the zip's own field (local time, even seconds) and the extended
# time stamp (exact UTC seconds) of every entry.
def dates(archive, epoch, label):
    wanted = time.gmtime(epoch)[:6]
    wanted = wanted[:5] + (wanted[5] - wanted[5] % 2,)
    for info in zipfile.ZipFile(f"{work}/{archive}").infolist():
        if info.date_time != wanted:
            failures.append(f"{label}: {info.filename} is dated {info.date_time}, not {wanted}")
        if struct.pack("<HHBi", 0x5455, 5, 1, epoch) not in info.extra:
            failures.append(f"{label}: {info.filename} lacks the UTC time {epoch}")
dates("given.zip", 1907835631, "SOURCE_DATE_EPOCH")
dates("nogit.zip", 1767225600, "without git")
if commit != "none":
    dates("a.zip", int(commit), "the last commit")
else:
    print("note: no git here, the commit date was not checked")

for f in failures:
    print("FAIL:", f)
print("package checks passed" if not failures else f"{len(failures)} package check(s) failed")
sys.exit(1 if failures else 0)
PY
