#!/usr/bin/env bash
# Sets up the machine, builds everything from scratch and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
TRELLWICK_BUILD_DIR=$build "$root/tools/build.sh"
(cd "$root" && ctest --preset default --test-dir "$build" --parallel "$(nproc)")

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, leak checks on: any report
# fails its test (the sanitizers preset; CMakePresets.json sets the sanitizers' options for the tests). The
# suppressions excuse only what the interpreter, Qt's fontconfig and Graphviz keep for the life of the process
# (tools/sanitizers/lsan.supp says why, entry by entry). The interpreter allocates from the plain heap there, so the
# sanitizers see its objects too. Benchmarks stay out: a sanitized build has no speed worth measuring. Every test is
# still in. TRELLWICK_SKIP_SANITIZERS=1 leaves this part and the fuzzing out.
if [ "${TRELLWICK_SKIP_SANITIZERS:-0}" != 1 ]; then
  sanitized=${TRELLWICK_SANITIZE_BUILD_DIR:-$root/build-sanitize}
  TRELLWICK_PRESET=sanitizers TRELLWICK_BUILD_DIR=$sanitized "$root/tools/build.sh"
  (cd "$root" && ctest --preset sanitizers --test-dir "$sanitized" --parallel "$(nproc)")

  # Every fuzz target for a short, fixed time from its committed seeds; tools/fuzz.sh runs them for longer.
  TRELLWICK_FUZZ_BUILD_DIR=${TRELLWICK_FUZZ_BUILD_DIR:-$root/build-fuzz} TRELLWICK_FUZZ_PARALLEL=$(nproc) \
    "$root/tools/fuzz.sh" "${TRELLWICK_FUZZ_SECONDS:-20}"
fi
