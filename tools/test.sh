#!/usr/bin/env bash
# Sets up the machine, builds everything from scratch and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
"$root/tools/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, leak checks on: any report
# fails its test. The suppressions excuse only what the interpreter, Qt's fontconfig and Graphviz keep for the
# life of the process (tools/sanitizers/lsan.supp says why, entry by entry). The interpreter allocates from the
# plain heap here, so the sanitizers see its objects too. Benchmarks stay out: a sanitized build has no speed
# worth measuring. TRELLWICK_SKIP_SANITIZERS=1 leaves this part and the fuzzing out.
if [ "${TRELLWICK_SKIP_SANITIZERS:-0}" != 1 ]; then
  sanitized=${TRELLWICK_SANITIZE_BUILD_DIR:-$root/build-sanitize}
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  TRELLWICK_BUILD_DIR=$sanitized "$root/tools/build.sh" -DTRELLWICK_SANITIZE=address,undefined,float-cast-overflow \
    -DTRELLWICK_BUILD_BENCH=OFF
  PYTHONMALLOC=malloc ctest --test-dir "$sanitized" --output-on-failure --parallel "$(nproc)" --timeout 1200

  # Every fuzz target for a short, fixed time from its committed seeds; tools/fuzz.sh runs them for longer.
  TRELLWICK_FUZZ_BUILD_DIR=${TRELLWICK_FUZZ_BUILD_DIR:-$root/build-fuzz} TRELLWICK_FUZZ_PARALLEL=$(nproc) \
    "$root/tools/fuzz.sh" "${TRELLWICK_FUZZ_SECONDS:-20}"
fi
