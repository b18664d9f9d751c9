#!/usr/bin/env bash
# Makes the Wine 10 lane's root once: a minimal Debian 13 (trixie) made by
# debootstrap from the mirror this machine's own packages come from, with
# Debian's 64-bit Wine 10 installed in it. A root that is there is reused
# while it holds the packages asked for (lane-env.sh); otherwise it is made
# again.
#
# Usage: root.sh ROOT_DIR
# The root is made in ROOT_DIR.new and renamed to ROOT_DIR only when it is
# complete, so an interrupted run leaves nothing that counts as ready (the
# next run starts that half root again). Everything debootstrap and apt
# mount inside it lives in a mount namespace of their own and goes with them.
#
# Exit status 77 (skip) with one line when no root is there and Debian's
# packages cannot be reached, or when this is not root and sudo cannot be
# had without a password; ROOT_DIR.skipped then says so for the lane.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lane-env.sh"
mkdir -p "$(dirname "$1")"
root=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
suite=trixie

skip() {
  echo "SKIP: $*" | tee "$root.skipped"
  exit 77
}

rm -f "$root.skipped"
if lane_ready "$root"; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "the Wine 10 lane needs root (or sudo without a password) for its Debian 13 root"
  exec sudo -n "$0" "$@"
fi
# One maker at a time (tools/test.sh may have started one already): a second
# one waits, and then finds the root made.
exec 9>"$root.lock"
flock 9
if lane_ready "$root"; then
  exit 0
fi

# The mirror of this machine's own Debian packages (not its security
# archive): apt's view, whatever form its sources are written in.
mirror=$(apt-get indextargets --format '$(LABEL) $(CODENAME) $(REPO_URI)' 2>/dev/null |
  awk '$1 == "Debian" && $2 !~ /-/ { print $3; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}
# The proxy apt was told to use, if any, for debootstrap's own downloads.
eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
[ -n "${http_proxy:-}" ] && export http_proxy

# A machine that cannot reach the mirror skips the lane; one that can but
# then fails to make the root fails it.
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
if ! timeout 60 /usr/lib/apt/apt-helper download-file "${mirror%/}/dists/$suite/Release" "$probe" >/dev/null 2>&1; then
  skip "Debian's packages ($mirror) cannot be reached, so the Wine 10 lane does not run"
fi

# The archive's keys: debootstrap checks the Release file's signature with
# them, and is told to, so that without them it fails rather than go on
# unchecked.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if ! command -v debootstrap >/dev/null || [ ! -f "$keyring" ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    debootstrap debian-archive-keyring >/dev/null
fi

started=$SECONDS
partial=$root.new
rm -rf "$partial"
echo "making the Wine 10 lane's Debian 13 root from $mirror (once per build tree)"
# mount: the tests mount a tmpfs from the Linux side (tests/support).
unshare --mount --propagation private -- debootstrap --variant=minbase --keyring="$keyring" --include=mount "$suite" \
  "$partial" "$mirror" >"$root.log" 2>&1 || {
  echo "FAIL: debootstrap could not make the root; the end of its log ($root.log):"
  tail -n 20 "$root.log"
  exit 1
}
# Recommends left out: Wine recommends fonts, sound and graphics libraries
# that a null display driver never loads.
(lane_namespace "$partial" "" "${lane_clean_env[@]}" DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${lane_packages[@]}") >>"$root.log" 2>&1 || {
  echo "FAIL: Wine and the checks' tools could not be installed in the root; the end of its log ($root.log):"
  tail -n 20 "$root.log"
  exit 1
}
(lane_namespace "$partial" "" apt-get clean)
version=$(lane_namespace "$partial" "" dpkg-query -W -f='${Version}' wine64)
printf '%s\n' "${lane_packages[*]}" "$version" >"$partial/$lane_ready_mark"
rm -rf "$root"
mv -T "$partial" "$root"
echo "Wine $version in $root ($(du -sh "$root" | cut -f1), $((SECONDS - started)) s)"
