#!/usr/bin/env bash
# Headless run figures of the built program: start-up alone, then a long run of the demonstration, giving the
# tick rate without painting (start-up subtracted) and the peak resident memory of the whole process.
#   tools/bench-headless.sh [BUILD_DIR] [TICKS]      (defaults: build/, 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TRELLWICK_BUILD_DIR:-$root/build}}
ticks=${2:-100000}
build=$(cd "$build" && pwd)
program=$build/app/trellwick
[ -x "$program" ] || { echo "bench-headless: no program at $program; build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One run: prints "seconds peak_kB" of the whole process.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$program" --headless --seed 1 "$@" >/dev/null 2>"$work/err" ||
        { echo "bench-headless: run failed:" >&2; cat "$work/err" >&2; exit 1; }
    cat "$work/time"
}

read -r start_s start_kb < <(measure --ticks 0)
read -r run_s run_kb < <(measure --ticks "$ticks")
read -r trace_s trace_kb < <(measure --ticks "$ticks" --trace "$work/t.csv")
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "start-up (--ticks 0):      ${start_s} s, peak RSS $((start_kb / 1024)) MB"
echo "$ticks ticks:             ${run_s} s, peak RSS $((run_kb / 1024)) MB"
echo "$ticks ticks with --trace: ${trace_s} s, peak RSS $((trace_kb / 1024)) MB, trace $(($(stat -c %s "$work/t.csv") / 1024 / 1024)) MB"
awk -v n="$ticks" -v a="$start_s" -v b="$run_s" -v c="$trace_s" 'BEGIN {
    if (b > a) printf "ticks/s without painting: %.0f (with --trace: %.0f)\n", n / (b - a), n / (c - a);
    else print "ticks/s: run too short to measure; give more ticks" }'
