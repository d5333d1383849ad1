#!/usr/bin/env bash
# valgrind memcheck over a headless run of the demonstration:
#
#   tools/valgrind.sh [TICKS] [SEED]        (default 1000 ticks, seed 1)
#
# Fails on any invalid read or write, any use of an uninitialised value and any definitely lost block, except
# what tools/sanitizers/valgrind.supp excuses (the interpreter, pybind11's registry, Graphviz and
# fontconfig, each explained there). The interpreter allocates from the plain heap for this run, so memcheck
# sees its objects one by one. Possibly lost blocks are listed but do not fail the run: the interpreter leaves
# some objects behind at finalisation, and the collector's header in front of each makes the pointers to them
# look like interior pointers. The full report goes to <build>/valgrind.log.
# Environment: TRELLWICK_BUILD_DIR (default build/), built first if the program is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ticks=${1:-1000}
seed=${2:-1}
build=${TRELLWICK_BUILD_DIR:-$root/build}
program=$build/app/trellwick
if [ ! -x "$program" ]; then
  "$root/tools/build.sh" >/dev/null
fi
log=$build/valgrind.log
status=0
PYTHONMALLOC=malloc valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,possible \
  --errors-for-leak-kinds=definite --num-callers=40 --error-exitcode=99 \
  --suppressions="$root/tools/sanitizers/valgrind.supp" --log-file="$log" \
  "$program" --headless --ticks "$ticks" --seed "$seed" >/dev/null || status=$?
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|suppressed:" "$log" | sed 's/^==[0-9]*== */valgrind: /'
if [ $status -ne 0 ]; then
  echo "valgrind: FAILED (status $status); see $log" >&2
  exit 1
fi
echo "valgrind: passed"
