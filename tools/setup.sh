#!/usr/bin/env bash
# Installs every Debian package Trellwick needs to build, test, benchmark and run.
# Safe to run again: when everything is present it does nothing.
set -euo pipefail

PACKAGES=(
  # compiler, build, tests, benchmarks
  g++ cmake ninja-build make pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # desktop framework, drawing surface, picture export
  qt6-base-dev qt6-svg-dev libgl-dev
  # the code editor of the editor dock (GPL-3; Graphviz stays in the layout helper, never in the window program)
  libqscintilla2-qt6-dev
  # graph layout
  graphviz libgraphviz-dev
  # Graphviz's example graphs: the corpus plx's reading and drawing are compared over
  graphviz-doc
  # embedded interpreter and its bindings
  python3 python3-dev pybind11-dev
  # the documentation's trace-reading recipe and the recording's plot example, run by the suite
  python3-pandas python3-matplotlib
  # recordings exported to SQLite; the sqlite3 shell and R's RSQLite read them in the suite
  libsqlite3-dev sqlite3 r-cran-rsqlite
  # batches over many seeds run through GNU parallel in the suite
  parallel
  # the debug adapter that editors attach to
  python3-debugpy
  # DOT scanner and parser generators
  flex bison libfl-dev
  # benchmark comparison only
  libboost-graph-dev
  # headless runs, screenshots; the only fonts the tests use (tests/fonts/fonts.conf.in)
  xvfb xauth fonts-dejavu-core fontconfig
  # fuzzing, sanitizers, memory checks
  clang libclang-rt-14-dev llvm valgrind
  # packaging
  dpkg-dev file
  # the package's checks (tools/check-package.sh): lintian, the desktop entries, AppStream, the file types
  lintian
  desktop-file-utils
  appstream
  shared-mime-info
  # the manual page's check (man --warnings), the programs' strings (no build paths)
  man-db groff-base binutils
  # type checks of the scripts against the stubs of Vantrel: mypy here, pyright through npm below (Node.js and npm
  # are added further down, only where the machine has no npm of its own)
  python3-mypy
  # the German locale the locale-independence tests run under
  locales
)

# A machine may have Node.js from elsewhere (NodeSource's nodejs provides npm and conflicts with Debian's npm):
# Debian's nodejs and npm are asked for only where no npm is found.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Tests read and write numbers under de_DE.UTF-8 (decimal comma, dot grouping) to show that no
# output or reader depends on the user's locale.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ] && grep -qE '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i -E 's/^# *(de_DE\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  elif ! grep -qE '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi

# pyright, which checks the scripts as an editor sees them, comes from npm at the version tools/package-lock.json
# pins, into tools/node_modules; installed again only when the lock file changed.
tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ ! -x "$tools/node_modules/.bin/pyright" ] || [ "$tools/package-lock.json" -nt "$tools/node_modules/.package-lock.json" ]; then
  echo "setup: installing pyright into tools/node_modules"
  (cd "$tools" && npm ci --no-audit --no-fund)
fi
