#!/usr/bin/env bash
# Measures the erase under Wine against the bare platform calls it has to make
# and against the standard tools, on the same data, the contenders taking
# turns round by round, and prints a table of medians with their ratios.
# Other work on the machine makes single runs vary by a fifth and more, hence
# five rounds and the median.
# A benchmark, not a test: it judges nothing and fails only when it cannot
# run or when an erase it drove left data behind.
#
# The user's side is measured too: the stand-in host drives the shipped
# plugin as the file manager does while a gap probe times the messages its
# user-interface thread handles (tools/standin/gap_probe.h), on a throttled
# slow drive, on one huge file and on a tree of many files.
#
# Usage: bench/run.sh [--quick] [--only PARTS] [BUILD_DIR]
#   BUILD_DIR  a 64-bit build tree (default build/x64); configured with the
#              test programs when it is not, and the benchmark built in it
#   --quick    one round on 32 MiB, 200 files, 1,000/10,000 scale items and
#              10,000 captured files; the slow drive on 32 MiB (8 MiB at
#              2 MB/s), 256 MiB for the huge file, 10,000 files in 100
#              folders, 1,000 empty folders
#   --only     a comma-separated choice of: table (the rounds, the scale,
#              passes and capture figures and their table), random,
#              slow-drive, huge-file, tree, empty-folders; all of them by
#              default
# SHREDMOOR_BENCH_PLUGIN names another Shredmoor.wfx64 for the stand-in to
# load (an older build, for figures before and after a change).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/slow_drive.sh"

quick=0
build=""
only=table,random,slow-drive,huge-file,tree,empty-folders
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --only) only=${2:-}; shift ;;
    -h | --help) sed -n '2,26p' "$0"; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
[ -n "$build" ] || build=$root/build/x64
build=$(realpath -m "$build")
wanted() { [[ ",$only," == *",$1,"* ]]; }

if [ "$quick" = 1 ]; then
  rounds=1 large_mib=32 small_files=200 scale_small=1000 scale_large=10000 capture_files=10000
  random_mib=64 slow_mib=32 slow_rounds=1 card_mib=8 huge_mib=256 tree_folders=100 tree_files=10000
  empty_folders=1000
else
  rounds=5 large_mib=256 small_files=2000 scale_small=10000 scale_large=100000 capture_files=100000
  random_mib=256 slow_mib=256 slow_rounds=3 card_mib=32 huge_mib=4096 tree_folders=1000 tree_files=100000
  empty_folders=10000
fi
small_bytes=5000
tree_file_bytes=100
# A drive that writes 20 MB/s (a USB stick), and a slow memory card.
slow_rate=20971520
card_rate=2097152

# SHREDMOOR_BENCH_EXE names a ready program instead (an older build, say);
# the stand-in host is then taken from beside it.
bench=${SHREDMOOR_BENCH_EXE:-$build/bin/shredmoor_bench.exe}
standin=$(dirname "$bench")/standin_host.exe
plugin=${SHREDMOOR_BENCH_PLUGIN:-$build/bin/Shredmoor.wfx64}
if [ -z "${SHREDMOOR_BENCH_EXE:-}" ]; then
  log=$(mktemp)
  if ! grep -qs 'SHREDMOOR_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "configuring $build with the test and benchmark programs"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DSHREDMOOR_BUILD_TESTS=ON >"$log" 2>&1 || { cat "$log"; exit 1; }
  fi
  cmake --build "$build" --target shredmoor_bench standin_host -j "$(nproc)" >"$log" 2>&1 || { tail -40 "$log"; exit 1; }
  rm -f "$log"
fi

prefix=$build/wineprefix
"$root/tools/wine-prefix.sh" "$prefix" || { echo "cannot create the Wine prefix $prefix"; exit 1; }

# Wine sees the Linux root as drive Z:, so the data lies on the same disk for
# the Windows program and for the tools.
work=$(mktemp -d /tmp/shredmoor-bench.XXXXXX)
# The slow drive first: its mount lies inside the work folder.
trap 'slow_drive_close; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
results=$work/results.txt
: >"$results"
gaps=$work/gaps.txt
: >"$gaps"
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
make_source() {
  python3 - "$work/source" "$small_files" "$small_bytes" <<'PY'
import os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
for i in range(count):
    with open(os.path.join(folder, "file%05d.dat" % i), "wb") as f:
        f.write(os.urandom(size))
PY
}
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

# The value of an expression of decimal figures and + - * /, which bash's
# own arithmetic (integers only) cannot reckon.
decimal() { python3 -c "print($1)"; }

# Seconds that a command took, process start included (a millisecond).
timed() {
  local start
  start=$(seconds_now)
  "$@"
  decimal "$(seconds_now) - $start"
}

large() {
  local seconds
  make_large
  case $1 in
    plugin | plugin-host | bare | bare-once) measure "large-$1" "$work/large.bin" mb_per_s ;;
    dd)
      seconds=$(timed dd if=/dev/urandom of="$work/large.bin" bs=1M count="$large_mib" \
        conv=notrunc,fsync status=none)
      echo "  figure=large-dd bytes=$((large_mib * 1048576)) seconds=$seconds"
      record large-dd "$(decimal "$large_mib * 1048576 / $seconds / 1000000")"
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
      record small-shred "$(decimal "$small_files / $seconds")"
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

# The rounds of the plugin against the bare loop and the tools, the scale,
# piece and capture figures, and their table.
table_part() {
  make_source
  echo "large file: ${large_mib} MiB, $rounds round(s)"
  for ((round = 0; round < rounds; round++)); do
    for contender in $(rotate "$round" plugin plugin-host bare bare-once dd); do large "$contender"; done
  done
  echo "small files: $small_files x $small_bytes bytes, $rounds round(s)"
  for ((round = 0; round < rounds; round++)); do
    for contender in $(rotate "$round" plugin wipe bare shred); do small "$contender"; done
  done
  echo "scale: $scale_small and $scale_large"
  run_bench scale "$scale_small" "$scale_large" | tee "$work/scale.txt" | sed 's/^/  /'
  echo "pieces the plugin adds per file"
  run_bench parts | tee "$work/parts.txt" | sed 's/^/  /'
  echo "the batch's passes before the first file: $small_files files"
  run_bench passes "$(winpath "$work/source")" | tee "$work/passes.txt" | sed 's/^/  /'
  grep -q ' same=1' "$work/passes.txt" || failures=$((failures + 1))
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
    "$work/capture.txt" "$work/passes.txt" <<'EOF'
import statistics, sys

results, scale_file, parts_file, large_mib, small_files, small_bytes, capture_file, passes_file = sys.argv[1:9]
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

def paired(a, b):
    # The contenders take turns within a round, while the machine's pace
    # drifts from round to round by a fifth and more (a virtual disk's
    # flushes): each round's own ratio cancels the drift, and a target takes
    # the median of those. The table's rows keep the ratios of the medians.
    xs, ys = values.get(a), values.get(b)
    if not xs or not ys or len(xs) != len(ys) or not valid.get(a, True) or not valid.get(b, True):
        return None
    return statistics.median(x / y for x, y in zip(xs, ys))

def show(x, pattern):
    return format(x, pattern) if x is not None else "-"

names = {"large-plugin": "plugin: wipeFile, progress window",
         "large-plugin-host": "plugin: wipeFile, host callback", "large-bare": "bare loop of the same calls",
         "large-bare-once": "bare loop, one flush per range",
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
    contenders = [section + "-plugin", section + "-plugin-host", section + "-wipe", section + "-bare",
                  section + "-bare-once", tool]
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

print("the batch's passes before the first file (microseconds per file)")
for line in open(passes_file):
    fields = dict(part.split("=", 1) for part in line.split())
    if "us_per_file" in fields:
        print("  %-38s %10s us" % (fields["name"], fields["us_per_file"]))
    elif fields.get("figure") == "pass-totals":
        print("  %-38s %10s   (working set +%s KiB while listing)" % (
            "totals asked file by file and listed",
            "same" if fields["same"] == "1" else "DIFFER: %s / %s" % (fields["file_by_file"], fields["listed"]),
            fields.get("listing_peak_ws_growth_kib", "-")))

print("Move capture (each file recorded and its identity read)")
for line in open(capture_file):
    fields = dict(part.split("=", 1) for part in line.split())
    print("  %-38s %10s us per file (identity read alone %s us)" % (
        "%s files" % fields["files"], fields["us_per_file"], fields["identity_us_per_file"]))

print("targets (a ratio: the median of the rounds' own ratios)")
def target(text, ok, figure):
    verdict = "no figure" if figure == "-" else "met" if ok else "MISSED"
    print("  %-52s %-9s %s" % (text, verdict, figure))
def ratio_target(text, a, b, least):
    r = paired(a, b)
    target(text, r is not None and r >= least, show(r, ".3f"))
ratio_target("large file >= 0.95 of the bare loop (window)", "large-plugin", "large-bare", 0.95)
ratio_target("large file >= 0.95 of the bare loop (host callback)", "large-plugin-host", "large-bare", 0.95)
# What flushing in slices costs on a fast disk, where nobody waits for it.
ratio_target("bare loop, sliced flushes >= 0.97 of one per range", "large-bare", "large-bare-once", 0.97)
ratio_target("small files >= 0.90 of the bare loop", "small-plugin", "small-bare", 0.90)
# What the progress window costs: the same erase reporting to the host
# callback, and the engine alone on the same small files.
ratio_target("large file, window >= 0.95 of the host callback", "large-plugin", "large-plugin-host", 0.95)
ratio_target("small files, batch >= 0.95 of wipeFile alone", "small-plugin", "small-wipe", 0.95)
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
}

# Runs the stand-in host on the plugin under the gap probe, answering Yes to
# the question and OK to the summary: scenario name, then the stand-in's
# command and its arguments. Its figure lines go to gaps.txt tagged with the
# scenario; its whole output stays in probe-NAME.txt.
probe() {
  local name=$1
  shift
  "$root/tools/wine-run.sh" "$prefix" "$standin" "$(winpath "$plugin")" --gap-probe --quiet --answer yes "$@" |
    tr -d '\r' >"$work/probe-$name.txt"
  sed -n "s/^\(figure=[^ ]*\)/\1 scenario=$name/p" "$work/probe-$name.txt" >>"$gaps"
  grep -E '^figure=gap-(run|phase) ' "$work/probe-$name.txt" | sed 's/^/  /'
}

# After a probe run: nothing of PATH is left and the summary lists nothing as
# not erased; otherwise the scenario's figures are not valid.
check_erased() {
  local name=$1 path=$2 output=$work/probe-$1.txt
  if [ -e "$path" ] || ! grep -q '^  | Securely erased' "$output" || grep -q '^  | Not erased' "$output"; then
    echo "  $name DID NOT ERASE everything; its figures are not valid:"
    grep -E '^(message box|  \||ShredmoorGo)' "$output" | head -20 | sed 's/^/    /'
    echo "figure=invalid scenario=$name" >>"$gaps"
    failures=$((failures + 1))
  fi
}

# What the erases below are measured against: the random source alone.
random_part() {
  local line
  echo "random source alone: BCryptGenRandom, 1 MiB per call, $random_mib MiB"
  line=$(run_bench random "$random_mib")
  echo "  $line"
  echo "$line" >>"$gaps"
}

# One file of MIB MiB erased by a Move from the slow drive held to RATE
# bytes/s; the file is written and settled before the limit is set.
slow_erase() {
  local name=$1 mib=$2 rate=$3
  slow_drive_throttle 0
  head -c $((mib * 1048576)) /dev/urandom >"$slow_drive_mount/erase.bin"
  settle
  slow_drive_throttle "$rate"
  probe "$name" move "${slow_drive_letter^^}\\erase.bin"
  slow_drive_throttle 0
  echo "figure=erased-file scenario=$name bytes=$((mib * 1048576)) drive_rate=$rate" >>"$gaps"
  check_erased "$name" "$slow_drive_mount/erase.bin"
  settle
}

# The drive's own rate in the same run: dd of zeroes, flushed at the end.
slow_dd() {
  local name=$1 mib=$2 seconds line
  slow_drive_throttle "$slow_rate"
  seconds=$(timed dd if=/dev/zero of="$slow_drive_mount/dd.bin" bs=1M count="$mib" conv=fsync status=none)
  slow_drive_throttle 0
  line="figure=slow-dd scenario=$name bytes=$((mib * 1048576)) seconds=$seconds"
  echo "  $line"
  echo "$line" >>"$gaps"
  rm -f "$slow_drive_mount/dd.bin"
  settle
}

slow_drive_part() {
  local reason round contender
  reason=$(slow_drive_unavailable)
  if [ -n "$reason" ]; then
    echo "slow drive: skipped: $reason"
    return
  fi
  if ! slow_drive_open "$work/slow" "$prefix" 1400M >"$work/slow-drive.log" 2>&1; then
    echo "slow drive: skipped: cannot set it up: $(tail -1 "$work/slow-drive.log")"
    slow_drive_close
    return
  fi
  echo "slow drive ${slow_drive_letter^^} at $slow_rate bytes/s: ${slow_mib} MiB, $slow_rounds round(s), a Move and dd taking turns"
  for ((round = 1; round <= slow_rounds; round++)); do
    for contender in $(rotate "$round" move dd); do
      case $contender in
        move) slow_erase "slow-$round" "$slow_mib" "$slow_rate" ;;
        dd) slow_dd "slow-$round" "$slow_mib" ;;
      esac
    done
  done
  echo "slow card at $card_rate bytes/s: ${card_mib} MiB"
  slow_erase card "$card_mib" "$card_rate"
  slow_drive_close
}

huge_file_part() {
  echo "one file of $huge_mib MiB on this machine's disk, by a Move"
  head -c $((huge_mib * 1048576)) /dev/urandom >"$work/huge.bin"
  settle
  probe huge move "$(winpath "$work/huge.bin")"
  echo "figure=erased-file scenario=huge bytes=$((huge_mib * 1048576))" >>"$gaps"
  check_erased huge "$work/huge.bin"
  rm -f "$work/huge.bin"
}

make_tree() {
  rm -rf "$work/tree"
  python3 - "$work/tree" "$tree_folders" "$tree_files" "$tree_file_bytes" <<'PY'
import os, sys
root, folders, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for f in range(folders):
    folder = os.path.join(root, "folder%04d" % f)
    os.makedirs(folder)
    for i in range(files // folders):
        with open(os.path.join(folder, "file%03d.dat" % i), "wb") as out:
            out.write(os.urandom(size))
PY
  settle
}

tree_part() {
  echo "a tree of $tree_files files of $tree_file_bytes bytes in $tree_folders folders, by a Move"
  make_tree
  probe tree-move move "$(winpath "$work/tree")"
  echo "figure=erased-tree scenario=tree-move files=$tree_files" >>"$gaps"
  check_erased tree-move "$work/tree"
  echo "the same tree through the script entry, selected in the main window's panel"
  make_tree
  probe tree-script go "$(winpath "$work")\\" tree
  echo "figure=erased-tree scenario=tree-script files=$tree_files" >>"$gaps"
  check_erased tree-script "$work/tree"
}

# Folders with nothing in them, a hundred at the top and the rest below
# them: the run is the folder phase, after the listing and the question.
make_empty_folders() {
  rm -rf "$work/folders"
  python3 - "$work/folders" "$empty_folders" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
top = 100
for t in range(top):
    os.makedirs(os.path.join(root, "top%03d" % t))
for i in range(count - top):
    os.makedirs(os.path.join(root, "top%03d" % (i % top), "sub%05d" % i))
PY
  settle
}

empty_folders_part() {
  echo "$empty_folders empty folders through the script entry, selected in the main window's panel"
  make_empty_folders
  probe empty-folders go "$(winpath "$work")\\" folders
  check_erased empty-folders "$work/folders"
}

# What the user felt, per scenario, and the targets of the responsiveness
# work: every gap, the bar's end and the slow drive's rate.
gap_report() {
  python3 - "$gaps" <<'EOF'
import statistics, sys

figures = []
for line in open(sys.argv[1]):
    if line.startswith("figure="):
        figures.append(dict(part.split("=", 1) for part in line.split() if "=" in part))
invalid = {f["scenario"] for f in figures if f["figure"] == "invalid"}

def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None

def of(kind, scenario=None):
    return [f for f in figures if f["figure"] == kind and (scenario is None or f.get("scenario") == scenario)]

def show(x, pattern=".3f"):
    return "-" if x is None else format(x, pattern)

runs = [f for f in of("gap-run") if f["scenario"] not in invalid]
random = of("random")
if random:
    print("random source alone (BCryptGenRandom, 1 MiB per call): %s MB/s" % random[0]["mb_per_s"])
if not runs:
    sys.exit(0)

print("what the host's user-interface thread felt (largest gap: the phase it ended in <- began in, bar there)")
print("  %-12s %8s %8s  %-34s %9s %9s %13s" % ("scenario", "run s", "gap s", "", "bar99>cls", "bar1k>cls",
                                                "rate"))
rates = {}
for run in runs:
    name = run["scenario"]
    done = number(run["yes_to_close_s"])
    rate = ""
    for f in of("erased-file", name):
        if done:
            rates[name] = int(f["bytes"]) / done / 1e6
            rate = "%.1f MB/s" % rates[name]
    for f in of("erased-tree", name):
        if done:
            rate = "%.0f files/s" % (int(f["files"]) / done)
    where = "%s <- %s (%s)" % (run["largest_gap_phase"], run["largest_gap_from"], run["largest_gap_bar_from"])
    print("  %-12s %8s %8s  %-34s %9s %9s %13s" % (name, run["seconds"], run["largest_gap_s"], where,
                                                   run["bar_99_to_close_s"], run["bar_end_to_close_s"], rate))

print("per phase: seconds spent in it, longest held in it without a handled message, largest gap that ended in it")
for run in runs:
    print("  " + run["scenario"])
    for p in of("gap-phase", run["scenario"]):
        print("    %-14s %9s %9s %9s" % (p["phase"], p["seconds"], p["held_s"], p["largest_gap_s"]))
for f in of("gap-other-status"):
    print("  status line of no known phase in %s: %s" % (f["scenario"], f.get("text", "")))

print("targets")
def target(text, ok, figure):
    verdict = "no figure" if figure is None else "met" if ok else "MISSED"
    print("  %-54s %-9s %s" % (text, verdict, figure or "-"))

def largest(names):
    chosen = [r for r in runs if r["scenario"] in names]
    if not chosen:
        return None, None
    worst = max(chosen, key=lambda r: float(r["largest_gap_s"]))
    return float(worst["largest_gap_s"]), "%s s (%s, %s <- %s)" % (
        worst["largest_gap_s"], worst["scenario"], worst["largest_gap_phase"], worst["largest_gap_from"])

slow = [r["scenario"] for r in runs if r["scenario"].startswith("slow-")]
gap, text = largest(["huge", "tree-move", "tree-script", "empty-folders"])
target("no gap > 0.2 s: huge file, trees, empty folders", gap is not None and gap <= 0.2, text)
# Every phase of the host's thread but the writing on a slow drive, whose
# smallest flush is the drive's own time, in every scenario: the largest gap
# that ended in the phase.
for phase, label in (("before-window", "before the window"), ("question", "the question"),
                     ("opening", "the window's opening"), ("counting", "the counting pass"),
                     ("folders", "the folder phase"), ("after-window", "after the window"),
                     ("summary", "the summary")):
    found = [(float(p["largest_gap_s"]), p["scenario"]) for p in of("gap-phase")
             if p["phase"] == phase and p["scenario"] not in invalid]
    worst = max(found) if found else None
    target("no gap > 0.05 s in %s" % label, worst is not None and worst[0] <= 0.05,
           worst and "%.3f s (%s)" % worst)
fast = [r["scenario"] for r in runs if r["scenario"] in ("huge", "tree-move", "tree-script")]
found = [(float(p["largest_gap_s"]), p["scenario"]) for p in of("gap-phase")
         if p["phase"] == "files" and p["scenario"] in fast]
worst = max(found) if found else None
target("no gap > 0.05 s in the files on this machine's disk", worst is not None and worst[0] <= 0.05,
       worst and "%.3f s (%s)" % worst)
gap, text = largest(slow)
target("no gap > 0.2 s on the 20 MB/s drive", gap is not None and gap <= 0.2, text)
gap, text = largest(["card"])
target("no gap > 0.5 s on the 2 MB/s card", gap is not None and gap <= 0.5, text)
ends = [(number(r["bar_99_to_close_s"]), number(r["bar_end_to_close_s"]), r["scenario"])
        for r in runs if r["scenario"] in slow]
if ends:
    # A bar held just short of its end while the data is still on its way
    # shows no end at all: the window must close within the second both
    # after the bar reached 99 % and after it was seen at its end.
    never = 1e9
    worst = max(ends, key=lambda e: max(e[0] if e[0] is not None else never, e[1] if e[1] is not None else never))
    ok = all(a is not None and b is not None and a <= 1 and b <= 1 for a, b, _ in ends)
    target("20 MB/s drive: window shut <= 1 s after the bar's end", ok,
           "from 99%%: %s s, from the end: %s s (%s)" % (show(worst[0]), show(worst[1]), worst[2]))
else:
    target("20 MB/s drive: window shut <= 1 s after the bar's end", False, None)
dd = [int(f["bytes"]) / float(f["seconds"]) / 1e6 for f in of("slow-dd")]
moved = [rates[n] for n in slow if n in rates]
if dd and moved:
    ratio = statistics.median(moved) / statistics.median(dd)
    target("20 MB/s drive: Move >= 0.95 of dd (medians)", ratio >= 0.95,
           "%.3f (%.1f / %.1f MB/s; Move %s, dd %s)" % (
               ratio, statistics.median(moved), statistics.median(dd), " ".join("%.1f" % m for m in moved),
               " ".join("%.1f" % d for d in dd)))
else:
    target("20 MB/s drive: Move >= 0.95 of dd (medians)", False, None)
EOF
}

wanted table && table_part
wanted random && random_part
wanted slow-drive && slow_drive_part
wanted huge-file && huge_file_part
wanted tree && tree_part
wanted empty-folders && empty_folders_part
gap_report

if [ "$failures" -ne 0 ]; then
  echo "$failures run(s) did not complete (an erase left data behind, or a capture missed a file); their figures are not valid"
  exit 1
fi
