#!/usr/bin/env bash
# Erases a small tree on a drive that fails on cue, through the shipped
# plugin in the stand-in host, once per case: write errors and a full disk in
# the middle of a file, a failed flush, truncation, renames, unlink or folder
# removal, the drive gone after some bytes (I/O errors on everything, or a
# dead daemon), and a slow drive with Cancel pressed once or twice. Each case
# checks the summary word for word and proves from the drive's own log and
# from the disk that nothing counted as erased still holds data and that
# nothing outside the tree changed.
#
# Usage: faulty_drive_test.sh BUILD_DIR WINEPREFIX [CASE...]
# The drive is a FUSE pass-through (faulty_drive.py, on Debian's
# python3-fusepy) over a folder of an ext4 image on a loop device, mapped as
# a Wine drive letter; the cases and checks are in faulty_drive_cases.py.
# Needs root, /dev/fuse and a loop device; elsewhere it is skipped (exit 77)
# with the reason.
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
host="$build/bin/standin_host.exe"
plugin="$build/bin/Shredmoor.wfx64"
# Debian's own Python: python3-fusepy is installed for it, not for another
# Python that may come first on the path.
python=/usr/bin/python3

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a disk image"
[ -c /dev/fuse ] || skip "/dev/fuse is missing"
command -v mkfs.ext4 >/dev/null || skip "mkfs.ext4 is not installed"
"$python" -c "import fusepy" 2>/dev/null || skip "python3-fusepy is not installed"
[ -f "$host" ] && [ -f "$plugin" ] || fail "$host or $plugin missing"

work=$(mktemp -d)
backing="$work/ext4"
mountpoint="$work/mnt"
other="$work/other"
device=""
letters=()
cleanup() {
    for letter in "${letters[@]}"; do rm -f "$prefix/dosdevices/$letter"; done
    # A case stopped half-way may leave the faulty drive mounted on top.
    mountpoint -q "$mountpoint" && umount -l "$mountpoint"
    mountpoint -q "$backing" && umount "$backing"
    [ -n "$device" ] && losetup -d "$device" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$backing" "$mountpoint" "$other"
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk.img" || fail "cannot make ext4"
device=$(losetup -f --show "$work/disk.img" 2>"$work/losetup.err") ||
    skip "no loop device can be attached here: $(cat "$work/losetup.err")"
mount -t ext4 "$device" "$backing" 2>"$work/mount.err" || skip "the kernel cannot mount ext4 here: $(cat "$work/mount.err")"
mkdir "$backing/drive"

# Taken by creating the link, which fails when another run holds the letter;
# without -T, a letter already linked to a folder would get the new link
# inside that folder, and the run would take a letter that is not its own.
take_letter() {  # take_letter TARGET: prints the letter taken
    for letter in r s t u v w x y; do
        if ln -sT "$1" "$prefix/dosdevices/$letter:" 2>/dev/null; then echo "$letter:"; return 0; fi
    done
    return 1
}
drive=$(take_letter "$mountpoint") || fail "no free drive letter in the Wine prefix"
letters+=("$drive")
other_drive=$(take_letter "$other") || fail "no second free drive letter in the Wine prefix"
letters+=("$other_drive")

"$python" "$root/tests/faulty_drive_cases.py" "$build" "$prefix" "$backing/drive" "$mountpoint" "$drive" "$other" \
    "$other_drive" "$work" "$@"
