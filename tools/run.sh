#!/usr/bin/env bash
# Sets up the machine, builds Trellwick and starts the desktop program. Arguments go to the program
# (an optional .wpn file to open after the demonstration network).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build=${TRELLWICK_BUILD_DIR:-$root/build}
"$root/tools/build.sh" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop program" >&2
  echo "run: cannot open its window. Start it from a graphical session, or with ssh -X. A headless mode that" >&2
  echo "run: needs no display is planned but does not exist yet." >&2
  exit 1
fi
# The program finds demo.wpn and the state machines in the working directory first, then in data/.
exec "$build/app/trellwick" "$@"
