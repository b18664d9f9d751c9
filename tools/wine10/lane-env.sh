# Sourced by the Wine 10 lane's scripts: how commands run in the lane's root.

# What the root holds beyond debootstrap's minimal system: Wine, and what the
# shell-driven checks call (the file systems' makers and FUSE drivers, the
# faulty drive's Python).
lane_packages=(wine wine64 e2fsprogs ntfs-3g exfatprogs exfat-fuse dosfstools fusefat python3-fusepy fuse3)

# In the root once it is complete: the packages asked for, then Wine's version.
lane_ready_mark=.shredmoor-ready

# lane_ready ROOT: true when ROOT is complete and holds what is asked for now.
lane_ready() { [ "$(head -n 1 "$1/$lane_ready_mark" 2>/dev/null)" = "${lane_packages[*]}" ]; }

# The environment commands start with inside the root.
lane_clean_env=(/usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

# lane_namespace ROOT SHARED COMMAND [ARGS...]
# Replaces the calling shell (call it in a subshell) with COMMAND run as root
# inside ROOT, in a mount namespace of its own that holds the root's /proc,
# /sys, /dev and what the command shares with this machine: SHARED is a
# colon-separated list of folders that appear at the same paths inside (the
# sources and the build tree). Nothing stays mounted inside the root once
# every process of the namespace has ended, so the build tree can always be
# removed with rm -rf.
lane_namespace() {
  local root=$1 shared=$2
  shift 2
  exec unshare --mount --propagation private -- /bin/sh -euc '
    root=$1 shared=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    IFS=:
    for folder in $shared; do
      mkdir -p "$root$folder"
      mount --bind "$folder" "$root$folder"
    done
    unset IFS
    exec chroot "$root" "$@"
  ' lane "$root" "$shared" "$@"
}
