#!/bin/busybox sh
# /init of the 32-bit test guest's initramfs (busybox only). The guest's root
# is the host's own / (9p share "hostroot", read-only) under a tmpfs overlay,
# so whatever the host has installed (32-bit Wine among it) is there, and
# writes vanish at power-off. The share "control" holds job.sh, which runs
# as root in that root, and receives everything the job leaves for the host.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

halt() { sync; poweroff -f; sleep 5; }
fail() { echo "guest-init: $*"; halt; }

# The kernel's modules are plain .ko files here; this is their dependency
# order (the guest has no modprobe).
for module in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
    9pnet 9pnet_virtio netfs fscache 9p overlay; do
  insmod "/lib/modules/$module.ko" || fail "cannot load module $module"
done

share="trans=virtio,version=9p2000.L,msize=512000"
# cache=loose: executables mapped from a 9p mount without it come in corrupt
# and crash at their entry point.
mount -t 9p -o "$share,cache=loose,ro" hostroot /lower || fail "cannot mount the host's root"
mount -t tmpfs -o size=80%,mode=755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /newroot \
  || fail "cannot lay the overlay over the host's root"
# cache=mmap: the host reads these files while the guest still writes them.
mkdir -p /newroot/control
mount -t 9p -o "$share,cache=mmap" control /newroot/control || fail "cannot mount the control share"
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs -o mode=755 tmpfs /newroot/run
# Wine keeps its server's socket in /tmp/.wine-0: a stale one of the host's
# must not show. The rest of the host's /tmp stays (the sources may be there).
mkdir -p /newroot/tmp/.wine-0
mount -t tmpfs -o mode=700 tmpfs /newroot/tmp/.wine-0

echo "boot $(cut -d' ' -f1 /proc/uptime)" > /newroot/control/uptimes
chroot /newroot /bin/bash /control/job.sh
echo "job-end $(cut -d' ' -f1 /proc/uptime)" >> /newroot/control/uptimes
echo "shutdown $(cut -d' ' -f1 /proc/uptime)" >> /newroot/control/uptimes
# The control share is written through (cache=mmap), and the job may leave
# processes behind that keep it busy: it is not unmounted.
halt
