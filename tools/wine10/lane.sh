#!/usr/bin/env bash
# Runs the Wine 10 lane's commands inside its Debian 13 root (made by
# root.sh), as root. All of them share one mount namespace, kept by a holder
# process between start and stop: Wine's server opens files for the test
# programs, so it must see the file systems a test mounts from the Linux side
# as the test itself does.
#
# Usage: lane.sh start ROOT_DIR SHARED PREFIX
#          makes the namespace (SHARED: colon-separated folders that appear at
#          the same paths inside: the sources and the build tree), then the
#          Wine prefix with tools/wine-prefix.sh and its server
#        lane.sh run ROOT_DIR COMMAND [ARGS...]
#          runs COMMAND in the namespace, in the current folder, with a clean
#          environment; its exit status is this script's
#        lane.sh stop ROOT_DIR PREFIX
#          ends the prefix's server and the holder; the namespace goes with them
# Exit status 77 (skip) when root.sh skipped the lane.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lane-env.sh"
action=$1
# Physical, as the holder's /proc entry names its root.
root=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
holder_file=$root.holder

if [ -f "$root.skipped" ]; then
  cat "$root.skipped"
  exit 77
fi
if ! lane_ready "$root"; then
  echo "FAIL: $root holds no complete Wine 10 root (tools/wine10/root.sh makes it)"
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  exec sudo -n "$0" "$@"
fi
shift 2

# The holder's process id, when it is alive and holds this root.
holder() {
  local pid
  pid=$(cat "$holder_file" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] || return 1
  echo "$pid"
}

enter() {  # enter COMMAND [ARGS...]
  local pid
  pid=$(holder) || { echo "FAIL: the Wine 10 lane is not started (lane.sh start)"; return 1; }
  nsenter --target "$pid" --mount --root --wd -- "${lane_clean_env[@]}" \
    /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "$@"
}

stop_holder() {
  local pid
  if pid=$(holder); then
    kill "$pid"
  fi
  rm -f "$holder_file"
}

case $action in
  start)
    shared=$1 prefix=$2
    stop_holder
    # It lives two hours at most, should stop never come.
    (lane_namespace "$root" "$shared" /bin/sleep 7200) </dev/null >/dev/null 2>&1 &
    echo $! >"$holder_file"
    for ((tries = 0; tries < 100; tries++)); do
      holder >/dev/null && break
      sleep 0.1
    done
    holder >/dev/null || { echo "FAIL: the lane's namespace could not be made"; exit 1; }
    enter "$here/../wine-prefix.sh" "$prefix"
    ;;
  run)
    enter "$@"
    ;;
  stop)
    prefix=$1
    if holder >/dev/null; then
      enter /bin/sh -c 'WINEPREFIX="$0" /usr/lib/wine/wineserver -k' "$prefix" >/dev/null 2>&1
    fi
    stop_holder
    ;;
  *)
    echo "lane.sh: unknown action $action" >&2
    exit 2
    ;;
esac
