#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each of them.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGETs among wpn stm stm_edit stm_python dot xdot color run_file layout (default: all of them).
# Environment:
#   TRELLWICK_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   TRELLWICK_FUZZ_WORKERS    fuzzing processes per target (default 1); they share the target's corpus
#   TRELLWICK_FUZZ_PARALLEL   targets run at once (default 1)
#   TRELLWICK_FUZZ_NO_BUILD   set to 1 to use the targets already built
# New inputs go to <build>/fuzz-work/<target>, never into the committed seeds under fuzz/corpus; a finding is
# written to <build>/fuzz-findings/<target>/ and makes the script fail. One summary line per target goes to the
# standard output: its executions and seconds, and whether anything was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(wpn stm stm_edit stm_python dot xdot color run_file layout)
fi
build=${TRELLWICK_FUZZ_BUILD_DIR:-$root/build-fuzz}
workers=${TRELLWICK_FUZZ_WORKERS:-1}
parallel=${TRELLWICK_FUZZ_PARALLEL:-1}

if [ "${TRELLWICK_FUZZ_NO_BUILD:-0}" != 1 ]; then
  # The fuzzing preset of CMakePresets.json: clang, ASan + UBSan, the fuzz targets only.
  (cd "$root" && cmake --preset fuzzing -B "$build" >/dev/null)
  cmake --build "$build" --target fuzzers --parallel "$(nproc)"
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0}

run_one() {
  local target=$1
  local exe=$build/fuzz/fuzz_$target
  local work=$build/fuzz-work/$target
  local findings=$build/fuzz-findings/$target
  local log=$build/fuzz-logs/$target.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  if [ ! -x "$exe" ]; then
    echo "fuzz $target: not built" >&2
    return 1
  fi
  local options=(-max_total_time="$seconds" -dict="$root/fuzz/dict/$target.dict" -close_fd_mask=2
    -artifact_prefix="$findings/" -print_final_stats=1 -timeout=20)
  case $target in
    # The interpreter's own allocations and the scripts' objects need more room than the readers do.
    stm_python) options+=(-rss_limit_mb=4096 -max_len=4096) ;;
    *) options+=(-rss_limit_mb=2048) ;;
  esac
  local status=0
  # Per invocation, so a second run of the same target beside this one keeps its own logs.
  local logs=$build/fuzz-logs/$target.$$
  rm -rf "$logs"
  mkdir -p "$logs"
  if [ "$workers" -gt 1 ]; then
    # Independent processes over one shared corpus, each logging to fuzz-<n>.log in the current directory.
    (cd "$logs" && "$exe" "${options[@]}" -jobs="$workers" -workers="$workers" "$work" "$root/fuzz/corpus/$target") \
      >"$log" 2>&1 || status=$?
  else
    "$exe" "${options[@]}" "$work" "$root/fuzz/corpus/$target" >"$logs/fuzz-0.log" 2>&1 || status=$?
    cp "$logs/fuzz-0.log" "$log"
  fi
  # Every process ends with "Done N runs in S second(s)".
  local runs
  runs=$(cat "$logs"/fuzz-*.log | sed -n 's/^Done \([0-9]*\) runs in.*/\1/p' | awk '{n += $1} END {print n + 0}')
  if [ $status -ne 0 ] || ls "$findings" | grep -q .; then
    echo "fuzz $target: FINDING after ${runs:-?} executions; see $log and $findings"
    return 1
  fi
  echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding"
}

failed=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit $failed
