#!/usr/bin/env bash
# Reports one 32-bit test program's run from run-tests.sh: its output, and
# its exit status as this script's own result.
# Usage: result.sh RESULTS_DIR NAME
set -uo pipefail
results=$1
name=$2
if [ -f "$results/skipped" ]; then
  cat "$results/skipped"
  exit 77
fi
if ! read -r code start end <"$results/out/$name.status" 2>/dev/null; then
  echo "FAIL: $name has no result: the guest run (x86_guest_run) ended before it, or did not run"
  cat "$results/out/$name.log" 2>/dev/null
  exit 1
fi
cat "$results/out/$name.log"
seconds=$(awk "BEGIN { print $end - $start }")
case $code in
  0) exit 0 ;;
  124|137) echo "FAIL: $name was stopped after $seconds s in the guest" ;;
  *) echo "FAIL: $name ended with exit status $code after $seconds s in the guest" ;;
esac
exit 1
