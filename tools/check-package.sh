#!/usr/bin/env bash
# Makes the Debian package from a built tree, unpacks it into an empty folder prefix and runs the unpacked program
# from an empty working folder: it must start, find its data files in the package and write a trace and a
# snapshot. The package's scenario file is then swapped for another one, to prove that the data really came from
# the package and not from the source tree.
#   tools/check-package.sh [BUILD_DIR]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TRELLWICK_BUILD_DIR:-$root/build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build; configure and build first"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for needed in libqt6widgets6 libqt6svg6 libgvc6 libpython3.11 fonts-dejavu-core; do
    grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done

prefix=$work/prefix
dpkg -x "$deb" "$prefix"
for file in usr/bin/trellwick usr/bin/trellwick-layout usr/share/trellwick/demo.wpn usr/share/trellwick/SquadLeader.stm \
    usr/share/trellwick/SquadMember.stm usr/share/applications/trellwick.desktop \
    usr/share/icons/hicolor/scalable/apps/trellwick.svg usr/share/icons/hicolor/256x256/apps/trellwick.png; do
    [ -e "$prefix/$file" ] || fail "the package has no $file"
done

# The layout helper starts from the package (Graphviz and its plugins found) and ends quietly when its input does.
"$prefix/usr/bin/trellwick-layout" </dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked layout helper failed (status $?)"; }
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "the unpacked layout helper was not quiet"; }

run=$work/run
mkdir -p "$run"
cd "$run"
"$prefix/usr/bin/trellwick" --headless --ticks 30 --seed 1 --trace t.csv --snapshot s.png 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked program failed (status $?)"; }
[ -s s.png ] || fail "no snapshot"
[ "$(wc -l <t.csv)" -eq $((2 + 30 * 4)) ] || fail "the trace has $(wc -l <t.csv) lines, not $((2 + 30 * 4))"

# The example network's points of interest lie at (3, 3) and (15, 13); no other scenario has them there.
cp "$root/tests/data/cli/square.wpn" "$prefix/usr/share/trellwick/demo.wpn"
"$prefix/usr/bin/trellwick" --headless --ticks 1 --seed 1 --trace t.csv 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked program failed on the swapped scenario"; }
goals=$(awk -F, '$4 == "Squad Member" { print $13 " " $14 }' t.csv | sort -u)
case "$goals" in
"3 3" | "15 13") echo "data: found in $prefix/usr/share/trellwick" ;;
*) fail "the unpacked program did not read the package's demo.wpn (member goals: $goals)" ;;
esac
echo "check-package: ok"
