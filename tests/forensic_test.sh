#!/usr/bin/env bash
# Erases marker files on a real ext4 file system through the shipped plugin
# and then scans the raw disk image for any trace of their contents.
#
# Needs root and loop mounts; elsewhere it is skipped (exit 77).
# Usage: forensic_test.sh BUILD_DIR WINEPREFIX
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=$2
root=$(cd "$(dirname "$0")/.." && pwd)
host="$build/bin/standin_host.exe"
plugin="$build/bin/Shredmoor.wfx64"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to mount a disk image"; exit 77; }
command -v mkfs.ext4 >/dev/null || { echo "SKIP: mkfs.ext4 is not installed"; exit 77; }
[ -f "$host" ] && [ -f "$plugin" ] || { echo "FAIL: $host or $plugin missing"; exit 1; }

work=$(mktemp -d)
image="$work/disk.img"
mountpoint="$work/mnt"
drive=""
cleanup() {
    [ -n "$drive" ] && rm -f "$prefix/dosdevices/$drive"
    mountpoint -q "$mountpoint" && umount "$mountpoint"
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$mountpoint"
truncate -s 64M "$image"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image" || { echo "FAIL: mkfs"; exit 1; }
if ! mount -o loop "$image" "$mountpoint" 2>"$work/mount.err"; then
    echo "SKIP: loop mounts are not permitted here: $(cat "$work/mount.err")"
    exit 77
fi
for letter in r s t u v w x y; do
    if [ ! -e "$prefix/dosdevices/$letter:" ]; then drive="$letter:"; break; fi
done
[ -n "$drive" ] || { echo "FAIL: no free drive letter in the Wine prefix"; exit 1; }
ln -s "$mountpoint" "$prefix/dosdevices/$drive"

# Each file is a run of 32-byte records: a token drawn for this run (so the
# pattern exists nowhere else on the image) followed by the record's offset.
token=$(python3 -c 'import os; print(os.urandom(16).hex())')
mkdir -p "$mountpoint/markers"
python3 - "$mountpoint/markers" "$token" <<'PY' || { echo "FAIL: cannot write markers"; exit 1; }
import os, sys
folder, token = sys.argv[1], bytes.fromhex(sys.argv[2])
for size in [0, 1, 4095, 4096, 5000, 1048577, 3145728]:
    records = b"".join(token + b"%016x" % offset for offset in range(0, size + 32, 32))
    with open(os.path.join(folder, f"shredmoor-marker-{size}.bin"), "wb") as f:
        f.write(records[:size])
        f.flush()
        os.fsync(f.fileno())
PY
sync

scan() {  # prints: <token hits> <names found>
    python3 - "$image" "$token" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
token = bytes.fromhex(sys.argv[2])
hits = data.count(token)
names = sum(1 for size in [0, 1, 4095, 4096, 5000, 1048577, 3145728]
            if f"shredmoor-marker-{size}.bin".encode() in data)
print(hits, names)
PY
}
read -r before names_before < <(scan)
echo "before the erase: $before marker records and $names_before of 7 file names on the image"
[ "$before" -gt 0 ] || { echo "FAIL: the markers never reached the image, so the scan would prove nothing"; exit 1; }

output=$("$root/tools/wine-run.sh" "$prefix" "$host" "$plugin" --answer yes move "${drive}\\markers")
status=$?
echo "$output"
[ $status -eq 0 ] || { echo "FAIL: the stand-in host exited with $status"; exit 1; }
if [ -e "$mountpoint/markers" ]; then
    echo "FAIL: something is left: $(ls -la "$mountpoint/markers")"
    exit 1
fi

umount "$mountpoint"
read -r after names_after < <(scan)
echo "after the erase: $after marker records and $names_after of 7 file names on the image"
if [ "$names_after" -gt 0 ]; then
    echo "note: $names_after original file name(s) can still be found in the file system's own structures"
else
    echo "note: none of the original file names can be found on the image"
fi
if [ "$after" -ne 0 ]; then
    echo "FAIL: $after marker records survived the erase"
    exit 1
fi
echo "forensic check passed: no marker record is left on the raw image"
