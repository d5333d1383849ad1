#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks it as a packager and a user would:
# - lintian finds no error and no warning (its pedantic findings are each listed, with why they are kept, in
#   docs/packaging.md), desktop-file-validate and appstreamcli find nothing, the file types load into a MIME
#   database, the manual page formats without a warning;
# - one version (the project's) in the package, the changelog and `trellwick --version`; the description as
#   written; no dependency listed twice; no folder of the build machine in the programs;
# - every option of `trellwick --help` is in the manual page and in both completions;
# - unpacked into an empty folder prefix and run from an empty working folder, the program finds its data files
#   and its private layout helper (libexec/trellwick/) in the package, writes a trace and a snapshot, and the
#   package's scenario file swapped for another one shows that the data really came from the package.
#   tools/check-package.sh [BUILD_DIR]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${TRELLWICK_BUILD_DIR:-$root/build}}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (tools/setup.sh installs $2)"; }
need lintian lintian
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need update-mime-database shared-mime-info
unset TRELLWICK_LAYOUT_HELPER

[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build; configure and build first"
# The programs find everything relative to where they are, so a build for another prefix packs for /usr just as
# `cmake --install --prefix /usr` would install it; the release preset configures /usr itself.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/*.deb)
echo "package: $(basename "$deb")"

# Control fields.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for needed in libqt6widgets6 libqt6svg6 libgvc6 libpython3.11 fonts-dejavu-core; do
    grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done
twice=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | sort | uniq -d)
[ -z "$twice" ] || fail "dependencies listed twice: $twice"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in *@localhost* | "") fail "no real maintainer address: '$maintainer'" ;; esac
description=$(dpkg-deb -f "$deb" Description)
grep -qF 'along A*' <<<"$description" && grep -qF ' paths; every squad entity' <<<"$description" ||
    fail "the description lost its text: $description"
version=$(dpkg-deb -f "$deb" Version)
project_version=$(sed -nE 's/^project\(Trellwick VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"

prefix=$work/prefix
dpkg -x "$deb" "$prefix"
usr=$prefix/usr
for file in bin/trellwick libexec/trellwick/trellwick-layout share/trellwick/demo.wpn \
    share/trellwick/SquadLeader.stm share/trellwick/SquadMember.stm share/trellwick/python/Vantrel.pyi \
    share/applications/trellwick.desktop share/applications/trellwick-replay.desktop \
    share/mime/packages/trellwick.xml share/metainfo/example.quorlane.Trellwick.metainfo.xml \
    share/icons/hicolor/scalable/apps/trellwick.svg share/man/man1/trellwick.1.gz \
    share/bash-completion/completions/trellwick share/zsh/vendor-completions/_trellwick \
    share/doc/trellwick/copyright share/doc/trellwick/changelog.gz; do
    [ -e "$usr/$file" ] || fail "the package has no /usr/$file"
done
[ ! -e "$usr/bin/trellwick-layout" ] || fail "the private layout helper is on the PATH"
for size in 16 22 24 32 48 64 128 256 512; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/trellwick.png
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "no ${size}x$size icon: $(file "$icon")"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$usr/share/doc/trellwick/copyright" || fail "the copyright file is not machine-readable"
changelog_version=$(zcat "$usr/share/doc/trellwick/changelog.gz" | sed -nE '1s/^trellwick \(([^)]+)\).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, not $version"
program_version=$("$usr/bin/trellwick" --version | sed -nE '1s/^trellwick (.+)$/\1/p')
[ "$program_version" = "$version" ] || fail "trellwick --version says '$program_version', the package $version"

# No folder of the build machine in the programs: neither the source tree, nor the build tree, nor the
# default prefix the build was configured with. A sanitized build names its sources in its own reports (and is
# never packaged), so there the check is a normal build's to make.
if grep -qE '^TRELLWICK_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "check-package: sanitized build, its programs name their sources for the sanitizers' reports; paths not checked"
else
    for program in "$usr/bin/trellwick" "$usr/libexec/trellwick/trellwick-layout"; do
        found=$(strings -a "$program" | grep -F -e "$root" -e "$build" -e /usr/local || true)
        [ -z "$found" ] || fail "$(basename "$program") holds paths of the build machine: $found"
    done
fi

# The desktop files, the metadata, the file types and the manual page.
out=$(desktop-file-validate "$usr"/share/applications/*.desktop 2>&1) || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml >"$work/appstream" 2>&1 ||
    { cat "$work/appstream" >&2; fail "appstreamcli validate failed"; }
mkdir -p "$work/mime/packages"
cp "$usr/share/mime/packages/trellwick.xml" "$work/mime/packages/"
update-mime-database "$work/mime" 2>"$work/err" || { cat "$work/err" >&2; fail "the MIME types do not load"; }
for pair in wpn:application/x-trellwick-network stm:application/x-trellwick-state-machine \
    trun:application/x-trellwick-run; do
    grep -q ":${pair#*:}:\*\.${pair%%:*}$" "$work/mime/globs2" || fail "*.${pair%%:*} is not ${pair#*:}"
done
for entry in trellwick:application/x-trellwick-network trellwick-replay:application/x-trellwick-run; do
    grep -q "^MimeType=.*${entry#*:};" "$usr/share/applications/${entry%%:*}.desktop" ||
        fail "${entry%%:*}.desktop does not handle ${entry#*:}"
done
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$usr/share/man/man1/trellwick.1.gz" \
    2>&1 >"$work/man.txt") || fail "man cannot format the manual page"
[ -z "$man_warnings" ] || fail "the manual page has warnings: $man_warnings"
manual=$(zcat "$usr/share/man/man1/trellwick.1.gz" | sed 's/\\-/-/g')
for option in $("$usr/bin/trellwick" --help | grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    grep -qF -- "$option" <<<"$manual" || fail "the manual page does not document $option"
    grep -qF -- "$option" "$usr/share/bash-completion/completions/trellwick" || fail "bash does not complete $option"
    grep -qF -- "$option" "$usr/share/zsh/vendor-completions/_trellwick" || fail "zsh does not complete $option"
done
for status in 130 143; do
    grep -q "^\.B $status$" <<<"$manual" || fail "the manual page does not document exit status $status"
done

# lintian: nothing at the default level; every pedantic or informational finding is a known, documented one.
lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian" >&2; then fail "lintian reports errors or warnings"; fi
for tag in $(sed -nE 's/^[IPX]: [^ ]+: ([a-z0-9-]+).*/\1/p' "$work/lintian" | sort -u); do
    grep -qF "\`$tag\`" "$root/docs/packaging.md" ||
        { cat "$work/lintian" >&2; fail "lintian's finding $tag is not explained in docs/packaging.md"; }
done
echo "lintian: $(grep -cE '^[IPX]: ' "$work/lintian" || true) pedantic or informational findings, all documented"

# The layout helper starts from the package (Graphviz and its plugins found) and ends quietly when its input does.
"$usr/libexec/trellwick/trellwick-layout" </dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked layout helper failed (status $?)"; }
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "the unpacked layout helper was not quiet"; }

run=$work/run
mkdir -p "$run"
cd "$run"
"$usr/bin/trellwick" --headless --ticks 30 --seed 1 --trace t.csv --snapshot s.png 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked program failed (status $?)"; }
[ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "the unpacked program was not quiet"; }
[ -s s.png ] || fail "no snapshot"
[ "$(wc -l <t.csv)" -eq $((1 + 30 * 4)) ] || fail "the trace has $(wc -l <t.csv) lines, not $((1 + 30 * 4))"
# The program did use the package's helper: without it, the diagram cannot be laid out and it says so.
mv "$usr/libexec/trellwick/trellwick-layout" "$work/hidden-helper"
"$usr/bin/trellwick" --headless --ticks 1 --seed 1 --snapshot s.png 2>"$work/err" || true
grep -q "libexec/trellwick/trellwick-layout" "$work/err" ||
    { cat "$work/err" >&2; fail "without its helper the program did not name libexec/trellwick"; }
mv "$work/hidden-helper" "$usr/libexec/trellwick/trellwick-layout"

# The example network's points of interest lie at (3, 3) and (15, 13); no other scenario has them there.
cp "$root/tests/data/cli/square.wpn" "$usr/share/trellwick/demo.wpn"
"$usr/bin/trellwick" --headless --ticks 1 --seed 1 --trace t.csv 2>"$work/err" ||
    { cat "$work/err" >&2; fail "the unpacked program failed on the swapped scenario"; }
goals=$(awk -F, '$4 == "Squad Member" { print $13 " " $14 }' t.csv | sort -u)
case "$goals" in
"3 3" | "15 13") echo "data: found in /usr/share/trellwick of the unpacked package" ;;
*) fail "the unpacked program did not read the package's demo.wpn (member goals: $goals)" ;;
esac
echo "check-package: ok"
