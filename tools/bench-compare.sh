#!/usr/bin/env bash
# Builds a given commit and today's tree and prints, side by side, the figures that tell whether a change made
# the program faster or slower: the headless tick rate of the built program, the squad tick, and the readers
# (.wpn, .stm, laid-out DOT). Every figure is taken on one core (taskset), the same for both builds, one build
# right after the other.
#   tools/bench-compare.sh COMMIT            (for example: tools/bench-compare.sh main~5)
# Environment:
#   TRELLWICK_BENCH_CORE        the core to pin to (default 3)
#   TRELLWICK_BENCH_REPS        repetitions per benchmark; the median of them counts (default 3)
#   TRELLWICK_BENCH_TICKS       ticks of the headless run (default 100000)
#   TRELLWICK_BUILD_DIR         build of today's tree (default build/; only the programs below are built)
#   TRELLWICK_COMPARE_DIR       where the commit is unpacked and built (default a fresh temporary folder; give
#                               one to keep the build for the next comparison)
# A figure a build cannot give (the commit predates the benchmark, or its program lacks a flag) shows as "-".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
commit=$(git -C "$root" rev-parse --verify "$1^{commit}") || { echo "bench-compare: no commit $1" >&2; exit 2; }
core=${TRELLWICK_BENCH_CORE:-3}
reps=${TRELLWICK_BENCH_REPS:-3}
ticks=${TRELLWICK_BENCH_TICKS:-100000}
today_build=${TRELLWICK_BUILD_DIR:-$root/build}
if [ -n "${TRELLWICK_COMPARE_DIR:-}" ]; then
  work=$TRELLWICK_COMPARE_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# The benchmark programs and what each contributes: program|filter (a regular expression of Google Benchmark).
benchmarks=(
  "sim/sim_bench|^BM_SquadTick/(1000|10000)$"
  "network/network_bench|^BM_ReadWpn/(10000|100000)$"
  "fsm/fsm_bench|^BM_LoadBuiltInMachine$"
  "plx/plx_bench|^BM_(PlxReadDot|PlxDrawGraphRead)/"
)
targets=(trellwick sim_bench network_bench fsm_bench plx_bench)

# build SOURCE BUILD: configures if needed, then builds what the comparison runs; a target the tree does not
# have is left out.
build() {
  local source=$1 dir=$2
  mkdir -p "$dir"
  cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir/bench-compare.configure.log" 2>&1 ||
    { echo "bench-compare: configuring $source failed; see $dir/bench-compare.configure.log" >&2; exit 1; }
  local have=()
  for t in "${targets[@]}"; do
    if ninja -C "$dir" -t query "$t" >/dev/null 2>&1; then have+=("$t"); fi
  done
  ninja -C "$dir" -j"$jobs" "${have[@]}" >"$dir/bench-compare.build.log" 2>&1 ||
    { echo "bench-compare: building $source failed; see $dir/bench-compare.build.log" >&2; exit 1; }
}

echo "bench-compare: unpacking $commit"
rm -rf "$work/source"
mkdir -p "$work/source"
git -C "$root" archive "$commit" | tar -x -C "$work/source"
echo "bench-compare: building $commit into $work/build"
build "$work/source" "$work/build"
echo "bench-compare: building today's tree into $today_build"
build "$root" "$today_build"

# bench DIR PROGRAM FILTER OUT: median processor time per benchmark as "name nanoseconds" lines in OUT.
bench() {
  local dir=$1 program=$2 filter=$3 out=$4
  local exe=$dir/bench/$program
  : >"$out"
  [ -x "$exe" ] || return 0
  (cd "$dir" && taskset -c "$core" "$exe" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null) |
    python3 -c '
import json, sys
unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
try:
    data = json.load(sys.stdin)
except ValueError:
    sys.exit(0)
# The median of the repetitions; a single repetition has no aggregates, and then its one run counts.
times = {}
for b in data.get("benchmarks", []):
    if b.get("error_occurred"):
        continue
    t = b["cpu_time"] * unit[b.get("time_unit", "ns")]
    if b.get("aggregate_name") == "median":
        times[b["run_name"]] = (2, t)
    elif b.get("run_type") == "iteration" and times.get(b["run_name"], (0, 0))[0] < 2:
        times[b["run_name"]] = (1, t)
for name, (_, t) in times.items():
    print(name, t)
' >"$out" || true
}

# ticks DIR: the headless tick rate of the build's program, or nothing.
ticks_per_second() {
  local dir=$1
  [ -x "$dir/app/trellwick" ] || return 0
  taskset -c "$core" "$root/tools/bench-headless.sh" "$dir" "$ticks" 2>/dev/null |
    sed -n 's/^ticks\/s without painting: \([0-9]*\).*/\1/p' || true
}

# show NANOSECONDS: a time for the table, or "-".
show() {
  if [ -n "$1" ]; then
    awk -v t="$1" 'BEGIN { if (t >= 1e6) printf "%.2f ms", t / 1e6; else printf "%.1f us", t / 1e3 }'
  else
    echo -
  fi
}

echo "bench-compare: measuring on core $core (median of $reps)"
printf '\n%-40s %16s %16s %10s\n' "figure" "${commit:0:12}" "today" "speed-up"
printf '%-40s %16s %16s %10s\n' "----------------------------------------" "----------------" "----------------" "----------"
base_rate=$(ticks_per_second "$work/build")
today_rate=$(ticks_per_second "$today_build")
ratio=-
if [ -n "$base_rate" ] && [ -n "$today_rate" ]; then
  ratio=$(awk -v a="$base_rate" -v b="$today_rate" 'BEGIN { printf "%.2fx", b / a }')
fi
printf '%-40s %16s %16s %10s\n' "headless ticks/s ($ticks ticks)" "${base_rate:--}" "${today_rate:--}" "$ratio"

for entry in "${benchmarks[@]}"; do
  program=${entry%%|*}
  filter=${entry#*|}
  bench "$work/build" "$program" "$filter" "$work/base.txt"
  bench "$today_build" "$program" "$filter" "$work/today.txt"
  # Every name either build measured, in the order of today's run and then the commit's.
  names=$(cat "$work/today.txt" "$work/base.txt" | awk '!seen[$1]++ { print $1 }')
  for name in $names; do
    a=$(awk -v n="$name" '$1 == n { print $2 }' "$work/base.txt")
    b=$(awk -v n="$name" '$1 == n { print $2 }' "$work/today.txt")
    ratio=-
    if [ -n "$a" ] && [ -n "$b" ]; then ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2fx", a / b }'); fi
    printf '%-40s %16s %16s %10s\n' "$name" "$(show "$a")" "$(show "$b")" "$ratio"
  done
done
echo
echo "speed-up: the commit's time over today's (or today's tick rate over the commit's); above 1x today is faster."
