#!/usr/bin/env bash
# Sets up the machine, builds Trellwick and runs it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
"$root/tools/build.sh" >/dev/null
cd "$root/data"
exec "$build/tools/trellwick_demo" "${@:-demo.wpn}"
