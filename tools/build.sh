#!/usr/bin/env bash
# Configures and builds Trellwick with a preset of CMakePresets.json: default (into build/), sanitizers
# (build-sanitize/), fuzzing (build-fuzz/) or release (build-release/).
#   TRELLWICK_PRESET      the preset (default: default)
#   TRELLWICK_BUILD_DIR   another build folder than the preset's
#   TRELLWICK_BUILD_TYPE  another build type than the preset's
# Extra arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${TRELLWICK_PRESET:-default}
configure=(--preset "$preset")
if [ -n "${TRELLWICK_BUILD_DIR:-}" ]; then configure+=(-B "$TRELLWICK_BUILD_DIR"); fi
if [ -n "${TRELLWICK_BUILD_TYPE:-}" ]; then configure+=(-DCMAKE_BUILD_TYPE="$TRELLWICK_BUILD_TYPE"); fi
cd "$root"
cmake "${configure[@]}" "$@"
if [ -n "${TRELLWICK_BUILD_DIR:-}" ]; then
  cmake --build "$TRELLWICK_BUILD_DIR" --parallel "$(nproc)"
else
  cmake --build --preset "$preset" --parallel "$(nproc)"
fi
