# A drive that writes slowly, for bench/run.sh (sourced, not run): an ext4
# image on a loop device whose writes the cgroup v1 blkio controller holds to
# a rate, write-back included, mapped as a drive letter of a Wine prefix.
# dd if=/dev/zero bs=1M conv=fsync reaches 20.8 MB/s on it at 20971520
# bytes/s. The caller runs slow_drive_close on every way out.

slow_drive_throttle_file=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
slow_drive_image=""
slow_drive_device=""
slow_drive_numbers=""  # MAJ:MIN of the loop device, as the throttle file takes it
slow_drive_mount=""
slow_drive_link=""     # the prefix's dosdevices entry
slow_drive_letter=""   # e.g. r:

# Prints why the drive cannot be made here, or nothing when it can.
slow_drive_unavailable() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root for a loop device, a mount and the blkio throttle"
  elif [ ! -w "$slow_drive_throttle_file" ]; then
    echo "no cgroup v1 blkio throttle at $slow_drive_throttle_file"
  elif ! command -v mkfs.ext4 >/dev/null || ! command -v losetup >/dev/null; then
    echo "mkfs.ext4 or losetup is not installed"
  fi
}

# slow_drive_open FOLDER PREFIX SIZE: the image in FOLDER, its file system
# mounted at FOLDER/mnt and a free letter of PREFIX pointing there. Prints what
# failed and returns 1; whatever was made until then is left for
# slow_drive_close.
slow_drive_open() {
  local folder=$1 prefix=$2 size=$3 letter
  mkdir -p "$folder/mnt" || return 1
  slow_drive_image=$folder/slow.img
  truncate -s "$size" "$slow_drive_image" || return 1
  slow_drive_device=$(losetup --find --show "$slow_drive_image") || { echo "losetup failed"; return 1; }
  slow_drive_numbers=$(lsblk -dno MAJ:MIN "$slow_drive_device" | tr -d ' ')
  # Inode tables and journal written now: a background writer initialising
  # them later would share the throttled rate with what is measured.
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$slow_drive_device" || { echo "mkfs.ext4 failed"; return 1; }
  mount "$slow_drive_device" "$folder/mnt" || { echo "mount failed"; return 1; }
  slow_drive_mount=$folder/mnt
  # ln fails when the entry exists, so two scripts never take the same letter.
  # Wine's mount manager gives the new mount a letter of its own as well
  # (the next free one) and takes it away after the unmount.
  for letter in r s t u v w x y; do
    if ln -s "$slow_drive_mount" "$prefix/dosdevices/$letter:" 2>/dev/null; then
      slow_drive_link=$prefix/dosdevices/$letter:
      slow_drive_letter=$letter:
      return 0
    fi
  done
  echo "no free drive letter in $prefix"
  return 1
}

# slow_drive_throttle BYTES_PER_SECOND: holds every write to the device to
# that rate; 0 lifts the limit.
slow_drive_throttle() {
  [ -n "$slow_drive_numbers" ] && echo "$slow_drive_numbers $1" >"$slow_drive_throttle_file"
}

# Takes down whatever slow_drive_open made, in reverse order; safe to call
# more than once and after a partial set-up. Only this drive's own throttle
# rule is removed: other devices may have theirs.
slow_drive_close() {
  local attempt
  [ -n "$slow_drive_link" ] && rm -f "$slow_drive_link"
  slow_drive_link=""
  slow_drive_letter=""
  [ -n "$slow_drive_numbers" ] && echo "$slow_drive_numbers 0" >"$slow_drive_throttle_file" 2>/dev/null
  slow_drive_numbers=""
  if [ -n "$slow_drive_mount" ]; then
    # A Wine process that is just ending may still hold a file there.
    for attempt in 1 2 3 4 5; do
      umount "$slow_drive_mount" 2>/dev/null && break
      sleep 1
    done
    mountpoint -q "$slow_drive_mount" && umount -l "$slow_drive_mount"
  fi
  slow_drive_mount=""
  [ -n "$slow_drive_device" ] && losetup -d "$slow_drive_device"
  slow_drive_device=""
  [ -n "$slow_drive_image" ] && rm -f "$slow_drive_image"
  slow_drive_image=""
}
