#!/usr/bin/env bash
# Erases marker files on a real file system image through the shipped plugin
# and then scans the raw image for any trace of their contents.
#
# Usage: forensic_test.sh BUILD_DIR WINEPREFIX FILE_SYSTEM
# FILE_SYSTEM is ext4, ntfs, exfat or fat32. The file system is mounted through
# the kernel's own driver where the kernel has one, through FUSE otherwise.
# Needs root, loop devices and (for FUSE) /dev/fuse; elsewhere it is skipped
# (exit 77) with the reason.
#
# Steps: make the file system, write the marker tree, unmount and check that
# the scan sees the markers; on a copy of the image delete the tree plainly
# and check that the scan still sees every file (so a clean scan after the
# erase means something); on the image itself erase the tree with a Move in
# the stand-in host; unmount and scan again: no marker record may be left
# inside what the driver reports as any file's allocation. The markers, the
# scan and its rules are in forensic_markers.py.
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=$2
fs=${3:-ext4}
root=$(cd "$(dirname "$0")/.." && pwd)
markers="$root/tests/forensic_markers.py"
host="$build/bin/standin_host.exe"
plugin="$build/bin/Shredmoor.wfx64"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
need() { for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done; }
# Whether the running kernel can mount the type, loading its module if
# there is a way to.
kernel_has() {
    grep -qw "$1" /proc/filesystems && return 0
    command -v modprobe >/dev/null && modprobe -q "$1" 2>/dev/null && grep -qw "$1" /proc/filesystems
}

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a disk image"
[ -f "$host" ] && [ -f "$plugin" ] || fail "$host or $plugin missing"

# The parts that differ between file systems: how the image is made and
# which driver mounts it. outside_note says why records may survive past the
# allocation the driver reports for a file, where the plugin never writes
# (they are shown, not failed; everything inside it must be gone).
outside_note=""
case $fs in
ext4)
    need mkfs.ext4
    make_fs() { mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$1"; }
    kernel_has ext4 || skip "the kernel cannot mount ext4"
    driver="kernel ext4"
    mount_fs() { mount -t ext4 "$1" "$2"; }
    ;;
ntfs)
    need mkntfs
    make_fs() { mkntfs -Q -F -q "$1" 2>/dev/null; }
    outside_note="NTFS keeps a small file inside its MFT record; what it held past its end before it shrank stays in that record, outside the file"
    if kernel_has ntfs3; then
        driver="kernel ntfs3"
        mount_fs() { mount -t ntfs3 "$1" "$2"; }
    else
        need ntfs-3g
        driver="FUSE ntfs-3g"
        mount_fs() { ntfs-3g "$1" "$2"; }
    fi
    ;;
exfat)
    need mkfs.exfat dump.exfat
    make_fs() { mkfs.exfat "$1" >/dev/null; }
    if kernel_has exfat; then
        driver="kernel exfat"
        mount_fs() { mount -t exfat "$1" "$2"; }
    else
        need mount.exfat-fuse
        driver="FUSE exfat-fuse"
        mount_fs() { mount.exfat-fuse "$1" "$2"; }
    fi
    # Read from the unmounted image by exfatprogs, not from the driver.
    free_clusters() { dump.exfat "$1" 2>/dev/null | sed -n 's/^Free Clusters:[[:space:]]*//p'; }
    ;;
fat32)
    need mkfs.fat
    # 4 KiB clusters, as on the cards and sticks users format, so that the
    # slack of a file's last cluster is larger than one sector.
    make_fs() { mkfs.fat -F 32 -s 8 "$1" >/dev/null; }
    if kernel_has vfat; then
        driver="kernel vfat"
        mount_fs() { mount -t vfat "$1" "$2"; }
    else
        need fusefat
        driver="FUSE fusefat"
        outside_note="fusefat reports a file's allocation rounded up to 512 bytes, not to its cluster, so the rest of the last cluster is the driver's limit"
        mount_fs() { fusefat -o rw+ "$1" "$2" >/dev/null; }
    fi
    ;;
*) fail "unknown file system $fs" ;;
esac
case $driver in FUSE*) [ -c /dev/fuse ] || skip "$driver needs /dev/fuse, which is missing" ;; esac

work=$(mktemp -d)
image="$work/disk.img"
control="$work/control.img"
mountpoint="$work/mnt"
manifest="$work/manifest.json"
device=""
drive=""
detach() {  # detach DEVICE: returns once the driver has let go of it
    losetup -d "$1" 2>/dev/null
    # A FUSE driver may still be writing its last blocks when umount returns;
    # the device goes away only when the driver closes it.
    for _ in $(seq 100); do losetup "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done
    return 1
}
unmount() {
    if mountpoint -q "$mountpoint"; then umount "$mountpoint" || fail "cannot unmount $mountpoint"; fi
    if [ -n "$device" ]; then
        detach "$device" || fail "$device is still held after the unmount"
        device=""
    fi
    sync
}
mount_image() {  # mount_image IMAGE
    device=$(losetup -f --show "$1" 2>"$work/losetup.err") ||
        skip "no loop device can be attached here: $(cat "$work/losetup.err")"
    mount_fs "$device" "$mountpoint" 2>"$work/mount.err" ||
        skip "$driver cannot mount here: $(cat "$work/mount.err")"
}
cleanup() {
    [ -n "$drive" ] && rm -f "$prefix/dosdevices/$drive"
    mountpoint -q "$mountpoint" && umount "$mountpoint"
    [ -n "$device" ] && losetup -d "$device" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$mountpoint"
truncate -s 64M "$image"
make_fs "$image" || fail "cannot make $fs on the image"
[ "$(type -t free_clusters)" = function ] && free_before=$(free_clusters "$image")
echo "$fs through $driver"

mount_image "$image"
python3 "$markers" write "$mountpoint" "$manifest" || fail "cannot write the markers"
unmount

scan() { python3 "$markers" scan "$1" "$2" "$manifest" "$outside_note"; }
scan written "$image" || exit 1

# The control: the same tree deleted the ordinary way on a copy.
cp --sparse=always "$image" "$control"
mount_image "$control"
rm -rf "$mountpoint/shredmoor-markers" || fail "cannot delete the control tree"
unmount
scan deleted "$control" || exit 1
rm -f "$control"

mount_image "$image"
# Taken by creating the link, which fails when another run holds the letter;
# without -T, a letter already linked to a folder would get the new link
# inside that folder, and the run would take a letter that is not its own.
for letter in r s t u v w x y; do
    if ln -sT "$mountpoint" "$prefix/dosdevices/$letter:" 2>/dev/null; then drive="$letter:"; break; fi
done
[ -n "$drive" ] || fail "no free drive letter in the Wine prefix"
python3 "$markers" allocation "$mountpoint" "$manifest" || fail "cannot read the files' allocation"

output=$("$root/tools/wine-run.sh" "$prefix" "$host" "$plugin" --answer yes move "${drive}\\shredmoor-markers")
status=$?
echo "$output" | grep -v '^FsPutFileW\|^FsMkDirW'
[ $status -eq 0 ] || fail "the stand-in host exited with $status"
[ -e "$mountpoint/shredmoor-markers" ] && fail "something is left: $(ls -laR "$mountpoint/shredmoor-markers")"
rm -f "$prefix/dosdevices/$drive"
drive=""
unmount

scan erased "$image" || exit 1
if [ -n "${free_before:-}" ]; then
    free_after=$(free_clusters "$image")
    echo "free clusters: $free_before after making the file system, $free_after after the erase"
    [ "$free_after" = "$free_before" ] || fail "the erase did not give back every cluster"
fi
echo "forensic check passed on $fs through $driver"
