#!/usr/bin/env bash
# Sets up the machine, builds everything from scratch and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
"$root/tools/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
