#!/usr/bin/env bash
# Sets up the machine, builds Trellwick and starts the desktop program. Arguments go to the program
# (an optional .wpn file to open after the demonstration network; --help lists the rest). Without a display
# the program says so and names the headless mode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
"$root/tools/build.sh" >/dev/null
# The program finds demo.wpn and the state machines in the working directory first, then in data/.
exec "$build/app/trellwick" "$@"
