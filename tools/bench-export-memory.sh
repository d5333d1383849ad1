#!/usr/bin/env bash
# Peak resident memory of headless runs of the demonstration with --export, at two lengths, beside the same
# runs without it: with the export written as the run goes the figures stay flat whatever --ticks is.
#   tools/bench-export-memory.sh [BUILD_DIR] [TICKS...]      (defaults: build/, 100000 1000000)
# The databases (about 400 bytes a tick) go to $TMPDIR; TMPDIR=/dev/shm keeps a full disk out of the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TRELLWICK_BUILD_DIR:-$root/build}}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(100000 1000000)
build=$(cd "$build" && pwd)
program=$build/app/trellwick
[ -x "$program" ] || { echo "bench-export-memory: no program at $program; build first" >&2; exit 2; }
work=$(mktemp -d)
export SQLITE_TMPDIR=$work
trap 'rm -rf "$work"' EXIT
cd "$work"

# One run: prints "seconds peak_kB" of the whole process.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$program" --headless --seed 1 "$@" >/dev/null 2>"$work/err" ||
        { echo "bench-export-memory: run failed:" >&2; cat "$work/err" >&2; exit 1; }
    cat "$work/time"
}

printf '%-10s %-22s %-22s %s\n' ticks "without --export" "with --export" "database"
for ticks in "${lengths[@]}"; do
    read -r plain_s plain_kb < <(measure --ticks "$ticks")
    read -r export_s export_kb < <(measure --ticks "$ticks" --export "$work/run.sqlite")
    printf '%-10s %-22s %-22s %s\n' "$ticks" "$((plain_kb / 1024)) MB, ${plain_s} s" \
        "$((export_kb / 1024)) MB, ${export_s} s" "$(($(stat -c %s "$work/run.sqlite") / 1024 / 1024)) MB"
    rm -f "$work/run.sqlite"
done
