# A drive that writes slowly, for bench/run.sh (sourced, not run): an ext4
# image on a loop device whose writes, write-back included, the kernel's
# block throttle holds to a rate, mapped as a drive letter of a Wine prefix.
# The throttle is cgroup v2's io.max (wbps) where the io controller is on the
# v2 hierarchy (a stock Debian 12), else cgroup v1's blkio controller.
# dd if=/dev/zero bs=1M conv=fsync reaches 20.8 MB/s on it at 20971520
# bytes/s (cgroup v1). The caller runs slow_drive_close on every way out.

slow_drive_v2_root=""       # a cgroup v2 hierarchy offering io and memory
slow_drive_v1_file=""       # cgroup v1's blkio.throttle.write_bps_device
slow_drive_cgroup=""        # v2: the drive's own cgroup, which this shell joins
slow_drive_home_cgroup=""   # v2: where this shell was before it joined
slow_drive_enabled=""       # v2: controllers this script enabled on the root
slow_drive_image=""
slow_drive_device=""
slow_drive_numbers=""  # MAJ:MIN of the loop device, as the throttle takes it
slow_drive_mount=""
slow_drive_link=""     # the prefix's dosdevices entry
slow_drive_letter=""   # e.g. r:

# Finds the hierarchies mounted here: the first cgroup v2 one whose root
# offers the io controller, and cgroup v1's blkio one. A hybrid system has
# both, with io on v1 only.
slow_drive_find_throttle() {
  local source target type options rest
  slow_drive_v2_root=""
  slow_drive_v1_file=""
  while read -r source target type options rest; do
    if [ "$type" = cgroup2 ] && [ -z "$slow_drive_v2_root" ] &&
      grep -qw io "$target/cgroup.controllers" 2>/dev/null; then
      slow_drive_v2_root=$target
    elif [ "$type" = cgroup ] && [ -z "$slow_drive_v1_file" ] && [[ ",$options," == *,blkio,* ]]; then
      slow_drive_v1_file=$target/blkio.throttle.write_bps_device
    fi
  done </proc/mounts
}

# Prints why the drive cannot be made here, or nothing when it can.
slow_drive_unavailable() {
  slow_drive_find_throttle
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root for a loop device, a mount and the write throttle"
  elif ! command -v mkfs.ext4 >/dev/null || ! command -v losetup >/dev/null; then
    echo "mkfs.ext4 or losetup is not installed"
  elif [ -n "$slow_drive_v2_root" ]; then
    # Without memory the kernel charges all write-back to the root cgroup,
    # which io.max cannot limit: only the writes of the erase itself would be.
    grep -qw memory "$slow_drive_v2_root/cgroup.controllers" ||
      echo "cgroup v2 at $slow_drive_v2_root offers io but not memory, which throttling write-back needs"
  elif [ -z "$slow_drive_v1_file" ]; then
    echo "writes cannot be throttled here: neither cgroup v2 with the io controller nor cgroup v1's blkio controller is mounted"
  elif [ ! -w "$slow_drive_v1_file" ]; then
    echo "cgroup v1's blkio throttle $slow_drive_v1_file is not writable"
  fi
}

# cgroup v2 keeps io.max out of the root, so the drive gets a cgroup of its
# own, directly below the root (a cgroup holding processes cannot hand
# controllers to children), with io and memory: memory charges the
# write-back of a page to the cgroup that dirtied it. This shell joins it,
# and so does everything it starts from now on (dd, Wine and its programs).
slow_drive_join_cgroup() {
  local root=$slow_drive_v2_root controller
  for controller in io memory; do
    grep -qw "$controller" "$root/cgroup.subtree_control" && continue
    echo "+$controller" >"$root/cgroup.subtree_control" ||
      { echo "cannot enable the $controller controller below $root"; return 1; }
    slow_drive_enabled+=" $controller"
  done
  slow_drive_home_cgroup=$root$(sed -n 's/^0:://p' /proc/$$/cgroup)
  mkdir "$root/shredmoor-slow-drive.$$" || { echo "cannot make a cgroup below $root"; return 1; }
  slow_drive_cgroup=$root/shredmoor-slow-drive.$$
  echo $$ >"$slow_drive_cgroup/cgroup.procs" || { echo "cannot move this shell into $slow_drive_cgroup"; return 1; }
}

# slow_drive_open FOLDER PREFIX SIZE: the image in FOLDER, its file system
# mounted at FOLDER/mnt and a free letter of PREFIX pointing there. Prints what
# failed and returns 1; whatever was made until then is left for
# slow_drive_close.
slow_drive_open() {
  local folder=$1 prefix=$2 size=$3 letter
  # Again here: slow_drive_unavailable may have run in a subshell.
  slow_drive_find_throttle
  if [ -n "$slow_drive_v2_root" ]; then
    slow_drive_join_cgroup || return 1
  fi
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
  [ -n "$slow_drive_numbers" ] || return 0
  if [ -n "$slow_drive_cgroup" ]; then
    local rate=$1
    [ "$rate" = 0 ] && rate=max
    echo "$slow_drive_numbers wbps=$rate" >"$slow_drive_cgroup/io.max"
  else
    echo "$slow_drive_numbers $1" >"$slow_drive_v1_file"
  fi
}

# Takes down whatever slow_drive_open made, in reverse order; safe to call
# more than once and after a partial set-up. Only this drive's own throttle
# rule is removed: other devices may have theirs.
slow_drive_close() {
  local attempt pid controller
  [ -n "$slow_drive_link" ] && rm -f "$slow_drive_link"
  slow_drive_link=""
  slow_drive_letter=""
  slow_drive_throttle 0 2>/dev/null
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
  if [ -n "$slow_drive_cgroup" ]; then
    # This shell goes home, and with it whatever it started that still runs
    # (Wine's server outlives its last program by a few seconds); an empty
    # cgroup can then be removed.
    for attempt in 1 2 3 4 5; do
      for pid in $(cat "$slow_drive_cgroup/cgroup.procs" 2>/dev/null); do
        echo "$pid" >"$slow_drive_home_cgroup/cgroup.procs" 2>/dev/null
      done
      rmdir "$slow_drive_cgroup" 2>/dev/null && break
      sleep 1
    done
    [ -d "$slow_drive_cgroup" ] && echo "slow drive: could not remove the cgroup $slow_drive_cgroup" >&2
  fi
  slow_drive_cgroup=""
  # Handed back only when nothing else took them up meanwhile; a refusal
  # (a cgroup of someone else's uses them now) leaves them on.
  for controller in $slow_drive_enabled; do
    echo "-$controller" >"$slow_drive_v2_root/cgroup.subtree_control" 2>/dev/null
  done
  slow_drive_enabled=""
}
