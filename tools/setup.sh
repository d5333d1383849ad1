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
  # graph layout
  graphviz libgraphviz-dev
  # embedded interpreter and its bindings
  python3 python3-dev pybind11-dev
  # DOT scanner and parser generators
  flex bison libfl-dev
  # benchmark comparison only
  libboost-graph-dev
  # headless runs, screenshots, fonts for text measurement
  xvfb xauth fonts-dejavu-core fontconfig
  # fuzzing, sanitizers, memory checks
  clang libclang-rt-14-dev llvm valgrind
  # packaging
  dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
