#!/usr/bin/env bash
# Installs what building, testing or taking the screenshots of Shredmoor
# needs, and only what is missing: a second run installs nothing.
# Without options: what building both plugins and the zip needs.
# Usage: install-deps.sh [--with-tests] [--with-x86-runtime] [--with-screenshots]
set -euo pipefail

packages=(
  cmake make python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
)
# The test programs, their framework and the Wine that runs them.
test_packages=(
  googletest wine64
  # The raw-disk check: tools to make each file system, and FUSE drivers
  # for where the kernel has none of its own.
  e2fsprogs ntfs-3g exfatprogs exfat-fuse dosfstools fusefat
  # The faulty-drive check: a FUSE pass-through in Python that fails on cue.
  python3-fusepy fuse3
)
foreign_architectures=()
for option in "$@"; do
  case $option in
    --with-tests) packages+=("${test_packages[@]}") ;;
    # The 32-bit tests run under 32-bit Wine in an emulated machine (see
    # tools/x86/): the emulator, the 32-bit loader and the guest's shell.
    # They come with the 64-bit tests, which the same test run builds.
    --with-x86-runtime)
      packages+=("${test_packages[@]}" qemu-system-x86 wine32:i386 busybox-static)
      foreign_architectures+=(i386)
      ;;
    # The screenshots are taken from a test build under Wine's X11 driver;
    # xvfb-run needs xauth, which xvfb only recommends.
    --with-screenshots) packages+=(googletest wine64 xvfb xauth imagemagick fonts-wine) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  case " ${missing[*]} " in *" $package "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
for architecture in "${foreign_architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    "${sudo_cmd[@]}" dpkg --add-architecture "$architecture"
  fi
done
# Another package run (a freshly booted machine updates itself) holds the
# lock for a while; wait for it rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq
# Set by env behind sudo: sudo gives apt-get a clean environment, and a
# variable set in front of it would not reach the packages' questions.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
