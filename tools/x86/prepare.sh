#!/usr/bin/env bash
# Makes what the 32-bit test guest boots from, each piece only when it is
# missing or out of date:
#   GUEST_DIR/vmlinuz, modules/  Debian's kernel (it has IA32 emulation),
#                                taken out of its package, not installed
#   GUEST_DIR/initrd.gz          busybox, the 9p and overlay modules, /init
#   GUEST_DIR/prefix/            a 32-bit Wine prefix with the null graphics
#                                driver, made inside the guest; each boot
#                                uses it copy-on-write and never changes it
# Usage: prepare.sh GUEST_DIR
# Exit status 77 (skip) only when the emulator cannot run on this machine;
# GUEST_DIR/skipped then says so, for the tests that would use the guest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
guest=$(cd "$1" && pwd)

rm -f "$guest/skipped"
if ! qemu-system-x86_64 -version >/dev/null 2>&1; then
  echo "SKIP: qemu-system-x86_64 cannot run on this machine, so the 32-bit tests cannot run" \
    | tee "$guest/skipped"
  exit 77
fi

modules="drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_modern_dev
  drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci net/9p/9pnet net/9p/9pnet_virtio
  fs/netfs/netfs fs/fscache/fscache fs/9p/9p fs/overlayfs/overlay"

if [ ! -f "$guest/modules/overlay.ko" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The package that Debian's kernel metapackage currently points to; its
  # version moves with security updates, so stale package lists are renewed.
  kernel_package() { apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/{print $2; exit}'; }
  package=$(kernel_package)
  if [ -z "$package" ] || ! (cd "$work" && apt-get download -q "$package" >/dev/null 2>&1); then
    if [ "$(id -u)" -eq 0 ]; then apt-get -o DPkg::Lock::Timeout=600 update -qq; else sudo apt-get -o DPkg::Lock::Timeout=600 update -qq; fi
    package=$(kernel_package)
    (cd "$work" && apt-get download -q "$package" >/dev/null)
  fi
  dpkg-deb -x "$work"/linux-image-*.deb "$work/root"
  if ! grep -q '^CONFIG_IA32_EMULATION=y' "$work"/root/boot/config-*; then
    echo "FAIL: $package cannot run 32-bit programs (no IA32 emulation)"
    exit 1
  fi
  mkdir -p "$guest/modules"
  cp "$work"/root/boot/vmlinuz-* "$guest/vmlinuz"
  tree=$(echo "$work"/root/lib/modules/*/kernel)
  for module in $modules; do
    if [ -f "$tree/$module.ko.xz" ]; then
      xz -dc "$tree/$module.ko.xz" >"$guest/modules/${module##*/}.ko"
    else
      cp "$tree/$module.ko" "$guest/modules/"
    fi
  done
  echo "guest kernel: $package"
  rm -rf "$work"
  trap - EXIT
fi

if [ ! -f "$guest/initrd.gz" ] || [ "$here/guest-init.sh" -nt "$guest/initrd.gz" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work"/{bin,lib/modules,proc,sys,dev,lower,rw,newroot}
  cp /bin/busybox "$work/bin/"
  cp "$guest"/modules/*.ko "$work/lib/modules/"
  install -m 755 "$here/guest-init.sh" "$work/init"
  (cd "$work" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$guest/initrd.gz.new"
  mv "$guest/initrd.gz.new" "$guest/initrd.gz"
  rm -rf "$work"
  trap - EXIT
fi

# A prefix from another Wine version would be updated at every boot (slow),
# and its links point into the installed Wine.
wine_version=$(dpkg-query -W -f='${Version}' wine32:i386)
if [ "$(cat "$guest/prefix/.shredmoor-wine" 2>/dev/null)" != "$wine_version" ]; then
  control="$guest/prefix-control"
  rm -rf "$control" "$guest/prefix.new"
  mkdir -p "$control"
  cat >"$control/job.sh" <<EOF
. "$here/job-env.sh"
export WINEPREFIX=/tmp/prefix
"\$wine" wineboot --init >>/control/prefix.log 2>&1
"\$wine" reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f >>/control/prefix.log 2>&1
"\$wineserver" -w
[ -f "\$WINEPREFIX/system.reg" ] && tar -C "\$WINEPREFIX" -cf /control/prefix.tar .
EOF
  echo "making the 32-bit Wine prefix in the guest (once per build tree, two or three minutes)"
  "$here/boot.sh" "$guest" "$control" 900 || exit 1
  if [ ! -s "$control/prefix.tar" ]; then
    echo "FAIL: the guest made no Wine prefix; its log:"
    cat "$control/prefix.log" 2>/dev/null
    exit 1
  fi
  mkdir -p "$guest/prefix.new"
  tar -C "$guest/prefix.new" -xf "$control/prefix.tar"
  # Wine copies its ~650 built-in DLLs into the prefix (about 520 MB); it
  # only needs to see that they exist, so links to the installed ones do.
  # (Done here: comparing them in the emulated machine takes minutes.)
  builtins=/usr/lib/i386-linux-gnu/wine/i386-windows
  for file in "$guest"/prefix.new/drive_c/windows/system32/* "$guest"/prefix.new/drive_c/windows/system32/*/*; do
    name=${file##*/}
    if [ -f "$file" ] && [ -f "$builtins/$name" ] && cmp -s "$file" "$builtins/$name"; then
      ln -sf "$builtins/$name" "$file"
    fi
  done
  echo "$wine_version" >"$guest/prefix.new/.shredmoor-wine"
  rm -rf "$guest/prefix" "$control"
  mv "$guest/prefix.new" "$guest/prefix"
  echo "32-bit Wine prefix ready ($(du -sh "$guest/prefix" | cut -f1))"
fi
echo "32-bit guest ready in $guest"
