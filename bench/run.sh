#!/usr/bin/env bash
# Measures the erase under Wine against the bare platform calls it has to make
# and against the standard tools, on the same data, the contenders taking
# turns round by round, and prints a table of medians with their ratios.
# Other work on the machine makes single runs vary by a fifth and more, hence
# five rounds and the median.
# A benchmark, not a test: it judges nothing and fails only when it cannot
# run or when an erase it drove left data behind.
#
# Usage: bench/run.sh [--quick] [BUILD_DIR]
#   BUILD_DIR  a 64-bit build tree (default build/x64); configured with the
#              test programs when it is not, and the benchmark built in it
#   --quick    one round on 32 MiB, 200 files, 1,000/10,000 scale items and
#              10,000 captured files
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

quick=0
build=""
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    *) build=$arg ;;
  esac
done
[ -n "$build" ] || build=$root/build/x64
build=$(realpath -m "$build")

if [ "$quick" = 1 ]; then
  rounds=1 large_mib=32 small_files=200 scale_small=1000 scale_large=10000 capture_files=10000
else
  rounds=5 large_mib=256 small_files=2000 scale_small=10000 scale_large=100000 capture_files=100000
fi
small_bytes=5000

# SHREDMOOR_BENCH_EXE names a ready program instead (an older build, say).
bench=${SHREDMOOR_BENCH_EXE:-$build/bin/shredmoor_bench.exe}
if [ -z "${SHREDMOOR_BENCH_EXE:-}" ]; then
  log=$(mktemp)
  if ! grep -qs 'SHREDMOOR_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "configuring $build with the test and benchmark programs"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DSHREDMOOR_BUILD_TESTS=ON >"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  cmake --build "$build" --target shredmoor_bench -j "$(nproc)" >"$log" 2>&1 || { tail -40 "$log"; exit 1; }
  rm -f "$log"
fi

prefix=$build/wineprefix
"$root/tools/wine-prefix.sh" "$prefix" || { echo "cannot create the Wine prefix $prefix"; exit 1; }

# Wine sees the Linux root as drive Z:, so the data lies on the same disk for
# the Windows program and for the tools.
work=$(mktemp -d /tmp/shredmoor-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
results=$work/results.txt
: >"$results"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
seconds_now() { date +%s.%N; }
# Value of key=... in a figure line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }
run_bench() { "$root/tools/wine-run.sh" "$prefix" "$bench" "$@" | tr -d '\r' | grep '^figure=' ; }
failures=0

# Every contender starts from data that has reached the disk, so no one pays
# for flushing what the previous one or the setup left dirty.
settle() { sync; }

make_large() {
  rm -f "$work/large.bin"
  head -c $((large_mib * 1048576)) /dev/urandom >"$work/large.bin"
  settle
}

# The small files are made once and copied for each contender, so every
# contender erases the same bytes under the same names.
python3 - "$work/source" "$small_files" "$small_bytes" <<'PY'
import os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
for i in range(count):
    with open(os.path.join(folder, "file%05d.dat" % i), "wb") as f:
        f.write(os.urandom(size))
PY
make_small() {
  rm -rf "$work/small"
  cp -r "$work/source" "$work/small"
  settle
}

record() { echo "$1 $2 ${3:--} ${4:-1}" >>"$results"; }  # contender value memory_kib valid

# Runs one contender of the benchmark program: figure name, Linux path, the
# key of the rate to record.
measure() {
  local line
  line=$(run_bench "$1" "$(winpath "$2")")
  echo "  $line"
  [ "$(field "$line" erased)" = 1 ] || failures=$((failures + 1))
  record "$1" "$(field "$line" "$3")" "$(field "$line" peak_ws_growth_kib)" "$(field "$line" erased)"
}

# Seconds that a command took, process start included (a millisecond).
timed() {
  local start
  start=$(seconds_now)
  "$@"
  echo "$(seconds_now) - $start" | bc -l
}

large() {
  local seconds
  make_large
  case $1 in
    plugin | plugin-host | bare) measure "large-$1" "$work/large.bin" mb_per_s ;;
    dd)
      seconds=$(timed dd if=/dev/urandom of="$work/large.bin" bs=1M count="$large_mib" \
        conv=notrunc,fsync status=none)
      echo "  figure=large-dd bytes=$((large_mib * 1048576)) seconds=$seconds"
      record large-dd "$(echo "$large_mib * 1048576 / $seconds / 1000000" | bc -l)"
      ;;
  esac
  rm -f "$work/large.bin"
}

small() {
  local seconds
  make_small
  case $1 in
    plugin | wipe | bare) measure "small-$1" "$work/small" files_per_s ;;
    shred)
      seconds=$(timed shred -n1 -u "$work/small"/*)
      echo "  figure=small-shred files=$small_files seconds=$seconds"
      record small-shred "$(echo "$small_files / $seconds" | bc -l)"
      ;;
  esac
  rm -rf "$work/small"
}

# Round r starts with contender r, so none of them is always first or last.
rotate() {
  local shift=$1
  shift
  local list=("$@") n=$# i
  for ((i = 0; i < n; i++)); do echo "${list[$(((i + shift) % n))]}"; done
}

echo "large file: ${large_mib} MiB, $rounds round(s)"
for ((round = 0; round < rounds; round++)); do
  for contender in $(rotate "$round" plugin plugin-host bare dd); do large "$contender"; done
done
echo "small files: $small_files x $small_bytes bytes, $rounds round(s)"
for ((round = 0; round < rounds; round++)); do
  for contender in $(rotate "$round" plugin wipe bare shred); do small "$contender"; done
done
echo "scale: $scale_small and $scale_large"
run_bench scale "$scale_small" "$scale_large" | tee "$work/scale.txt" | sed 's/^/  /'
echo "pieces the plugin adds per file"
run_bench parts | tee "$work/parts.txt" | sed 's/^/  /'
echo "Move capture: $capture_files files"
python3 - "$work/capture" "$capture_files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    open(os.path.join(folder, "captured%06d.dat" % i), "wb").close()
PY
settle
run_bench capture "$(winpath "$work/capture")" | tee "$work/capture.txt" | sed 's/^/  /'
grep -q ' complete=1' "$work/capture.txt" || failures=$((failures + 1))
rm -rf "$work/capture"

python3 - "$results" "$work/scale.txt" "$work/parts.txt" "$large_mib" "$small_files" "$small_bytes" \
  "$work/capture.txt" <<'EOF'
import statistics, sys

results, scale_file, parts_file, large_mib, small_files, small_bytes, capture_file = sys.argv[1:8]
values, memory, valid = {}, {}, {}
for line in open(results):
    name, value, mem, ok = line.split()
    if value:
        values.setdefault(name, []).append(float(value))
    if mem not in ("-", ""):
        memory.setdefault(name, []).append(int(mem))
    valid[name] = valid.get(name, True) and ok == "1"

def median(name):
    # A run that left data behind measured something else: no figure.
    return statistics.median(values[name]) if values.get(name) and valid.get(name, True) else None

def ratio(a, b):
    return a / b if a and b else None

def show(x, pattern):
    return format(x, pattern) if x is not None else "-"

names = {"large-plugin": "plugin: wipeFile, progress window",
         "large-plugin-host": "plugin: wipeFile, host callback", "large-bare": "bare loop of the same calls",
         "large-dd": "dd if=/dev/urandom conv=notrunc,fsync", "small-plugin": "plugin: runEraseBatch",
         "small-wipe": "plugin: wipeFile alone, no batch",
         "small-bare": "bare loop of the same calls", "small-shred": "shred -n1 -u"}
print()
print("%-40s %10s %-7s %7s %7s %10s   %s" % ("median of the rounds", "rate", "", "/bare", "/tool",
                                           "peak WS+", "rounds"))
for section, unit, tool, label in (
        ("large", "MB/s", "large-dd", "large file, %s MiB" % large_mib),
        ("small", "files/s", "small-shred", "small files, %s x %s bytes" % (small_files, small_bytes))):
    print(label)
    bare, toolv = median(section + "-bare"), median(tool)
    contenders = [section + "-plugin", section + "-plugin-host", section + "-wipe", section + "-bare", tool]
    for name in [c for c in contenders if c in values]:
        m = median(name)
        mem = "%.2f MiB" % (max(memory[name]) / 1024) if memory.get(name) else "-"
        rounds = " ".join("%.1f" % v for v in values.get(name, []))
        if not valid.get(name, True):
            rounds += "  (DID NOT ERASE: no figure)"
        print("  %-38s %10s %-7s %7s %7s %10s   %s" % (
            names[name], show(m, ".1f"), unit, show(ratio(m, bare), ".3f"), show(ratio(m, toolv), ".3f"),
            mem, rounds))

scale = {}
print("scale (fastest of repeated calls)")
for line in open(scale_file):
    fields = dict(part.split("=", 1) for part in line.split())
    print("  %-38s %s" % (fields["figure"] + " " + fields.get("items", fields.get("entries", "")),
                          ("skipped, growth at 2x %s" % fields["growth_at_2x"]) if "skipped" in fields else
                          "%10s ms/call%s" % (fields["ms_per_call"],
                                              ("   growth %sx" % fields["growth"]) if "growth" in fields else "")))
    scale.setdefault(fields["figure"], []).append(fields)

print("pieces the plugin adds per file (microseconds per call)")
for line in open(parts_file):
    fields = dict(part.split("=", 1) for part in line.split())
    if "us_per_call" in fields:
        print("  %-38s %10s us" % (fields["name"], fields["us_per_call"]))

print("Move capture (each file recorded and its identity read)")
for line in open(capture_file):
    fields = dict(part.split("=", 1) for part in line.split())
    print("  %-38s %10s us per file (identity read alone %s us)" % (
        "%s files" % fields["files"], fields["us_per_file"], fields["identity_us_per_file"]))

print("targets")
def target(text, ok, figure):
    verdict = "no figure" if figure == "-" else "met" if ok else "MISSED"
    print("  %-52s %-9s %s" % (text, verdict, figure))
lp, lb = median("large-plugin"), median("large-bare")
sp, sb = median("small-plugin"), median("small-bare")
lh = median("large-plugin-host")
target("large file >= 0.95 of the bare loop (window)", ratio(lp, lb) is not None and ratio(lp, lb) >= 0.95,
       show(ratio(lp, lb), ".3f"))
target("large file >= 0.95 of the bare loop (host callback)",
       ratio(lh, lb) is not None and ratio(lh, lb) >= 0.95, show(ratio(lh, lb), ".3f"))
target("small files >= 0.90 of the bare loop", ratio(sp, sb) is not None and ratio(sp, sb) >= 0.90,
       show(ratio(sp, sb), ".3f"))
# What the progress window costs: the same erase reporting to the host
# callback, and the engine alone on the same small files.
sw = median("small-wipe")
target("large file, window >= 0.95 of the host callback", ratio(lp, lh) is not None and ratio(lp, lh) >= 0.95,
       show(ratio(lp, lh), ".3f"))
target("small files, batch >= 0.93 of wipeFile alone", ratio(sp, sw) is not None and ratio(sp, sw) >= 0.93,
       show(ratio(sp, sw), ".3f"))
conf = scale.get("confirmation", [])
if len(conf) == 2 and "ms_per_call" in conf[1]:
    ms, growth = float(conf[1]["ms_per_call"]), float(conf[1]["growth"])
    target("confirmation for %s items < 100 ms" % conf[1]["items"], ms < 100, "%.3f ms" % ms)
    target("  growth %s -> %s items at most ~10x" % (conf[0]["items"], conf[1]["items"]), growth <= 12,
           "%.2fx" % growth)
else:
    target("confirmation for the larger count < 100 ms", False, "not run (quadratic)")
if memory.get("large-plugin") and valid.get("large-plugin", True):
    lm = max(memory["large-plugin"]) / 1024
    target("working set growth for the large file < 4 MiB", lm < 4, "%.2f MiB" % lm)
else:
    target("working set growth for the large file < 4 MiB", False, "-")
EOF

if [ "$failures" -ne 0 ]; then
  echo "$failures run(s) did not complete (an erase left data behind, or a capture missed a file); their figures are not valid"
  exit 1
fi
