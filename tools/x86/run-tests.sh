#!/usr/bin/env bash
# Runs 32-bit test programs under 32-bit Wine in ONE boot of the guest, in
# two lanes side by side, one program after the other in each (Wine's
# start-up costs the first program of a lane about 15 s and each further one
# about 2 s), and keeps each program's output and exit status in RESULTS_DIR
# for result.sh, which reports them one by one.
#
# Usage: run-tests.sh GUEST_DIR RESULTS_DIR PROGRAM.exe...
# SHREDMOOR_X86_SELECTED, when not empty, names the programs to run
# (blank-separated, without .exe); tools/test.sh sets it from the selection
# it was given, so that picking a few tests does not boot for all of them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
guest=$(cd "$1" && pwd)
results=$2
shift 2
per_program_seconds=900
boot_seconds=3300

rm -rf "$results"
mkdir -p "$results/out"
results=$(cd "$results" && pwd)
if [ -f "$guest/skipped" ]; then
  tee "$results/skipped" <"$guest/skipped"
  exit 77
fi
if [ ! -f "$guest/prefix/.shredmoor-wine" ]; then
  echo "FAIL: $guest holds no prepared guest (tools/x86/prepare.sh makes it)"
  exit 1
fi

selected=" ${SHREDMOOR_X86_SELECTED:-} "
programs=()
for program in "$@"; do
  name=$(basename "$program" .exe)
  if [ -z "${SHREDMOOR_X86_SELECTED:-}" ] || [[ $selected == *" $name "* ]]; then
    programs+=("$(readlink -f "$program")")
  fi
done

# Two lanes, each with its own copy of the prefix and so its own Wine server
# and desktop (no window of one lane can take the focus another one checks,
# no drive letter made by one is seen by the other): a test program keeps
# about one of the guest's two processors busy, so the suite takes little
# more than half the time. Each lane goes down the whole list and runs the
# programs that the other has not claimed yet (an atomic mkdir), so a lane
# that drew a long program leaves the rest to the other.
lanes=2
rm -rf "$guest/lanes"
for ((lane = 1; lane < lanes; lane++)); do
  # Copied here, where it takes a moment: the guest's copy of its 70 MB took
  # a quarter of a minute. The guest sees it read-only, like the original,
  # and writes to it go to its memory.
  mkdir -p "$guest/lanes"
  cp -a "$guest/prefix" "$guest/lanes/$lane"
done
for ((lane = 0; lane < lanes; lane++)); do
  {
    echo ". \"$here/job-env.sh\""
    if [ $lane -eq 0 ]; then
      echo "export WINEPREFIX=\"$guest/prefix\""
    else
      echo "export WINEPREFIX=\"$guest/lanes/$lane\""
    fi
    echo "mkdir -p /run/claims"
    # Persistent: the session (services, devices) outlives each program.
    echo '"$wineserver" -p'
    for program in "${programs[@]}"; do
      name=$(basename "$program" .exe)
      cat <<EOF
if mkdir /run/claims/$name 2>/dev/null; then
  cd "$(dirname "$program")"
  start=\$(cut -d' ' -f1 /proc/uptime)
  timeout -k 10 $per_program_seconds "\$wine" "$program" </dev/null >/control/out/$name.log 2>&1
  echo "\$? \$start \$(cut -d' ' -f1 /proc/uptime)" >/control/out/$name.status
fi
EOF
    done
  } >"$results/lane$lane.sh"
done
{
  for ((lane = 1; lane < lanes; lane++)); do echo "bash /control/lane$lane.sh &"; done
  echo "bash /control/lane0.sh"
  echo "wait"
} >"$results/job.sh"

echo "running ${#programs[@]} 32-bit test programs in one boot of the guest"
"$here/boot.sh" "$guest" "$results" "$boot_seconds"
status=$?
for program in "${programs[@]}"; do
  name=$(basename "$program" .exe)
  if read -r code start end <"$results/out/$name.status" 2>/dev/null; then
    printf '%-28s exit status %3d  %7.1f s\n' "$name" "$code" "$(awk "BEGIN { print $end - $start }")"
  else
    printf '%-28s did not run to its end\n' "$name"
    [ $status -eq 0 ] && status=1
  fi
done
cat "$results/uptimes" 2>/dev/null | sed 's/^/guest uptime (s) at /'
exit $status
