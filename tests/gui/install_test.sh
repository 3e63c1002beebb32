#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the program relies on
# there: bin/ and lib/ side by side in lib/wendrel-gui, a link on PATH that starts
# it, no libApp.so among the prefix's own libraries, the desktop entry and its
# icon, a program that does not link App and has no run path that could reach
# outside the system's libraries, and an App that exports its entry alone.
#   install_test.sh <build dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

private=lib/wendrel-gui
for file in $private/bin/wendrel_gui $private/lib/libApp.so \
            share/applications/io.github.wendrel.gui.desktop \
            share/icons/hicolor/scalable/apps/wendrel-gui.svg \
            share/metainfo/io.github.wendrel.gui.metainfo.xml \
            share/man/man1/wendrel_gui.1.gz; do
  [[ -f $prefix/$file ]] || fail "missing $file"
done
[[ -L $prefix/bin/wendrel_gui ]] || fail "bin/wendrel_gui is not a symbolic link"
[[ $(readlink "$prefix/bin/wendrel_gui") == ../$private/bin/wendrel_gui ]] \
  || fail "bin/wendrel_gui points to $(readlink "$prefix/bin/wendrel_gui")"
[[ $(realpath "$prefix/bin/wendrel_gui") == $(realpath "$prefix/$private/bin/wendrel_gui") ]] \
  || fail "bin/wendrel_gui does not reach the installed program"
stray=$(find "$prefix" -name 'libApp*' ! -path "$prefix/$private/lib/*")
[[ -z $stray ]] || fail "App installed outside $private/lib: $stray"

dynamic=$(readelf -d "$prefix/$private/bin/wendrel_gui")
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  fail "the installed program has a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
fi
if grep -q 'libApp' <<<"$dynamic"; then
  fail "the installed program links App"
fi
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$(readelf -d "$prefix/$private/lib/libApp.so")"; then
  fail "the installed libApp.so has a run path"
fi
# libApp exports its entry and nothing else: its other symbols are bound when it
# is linked, not looked up at every start.
exported=$(nm -D --defined-only "$prefix/$private/lib/libApp.so" | awk '$2 != "A" {print $3}')
[[ $exported == wendrelAppMain ]] \
  || fail "the installed libApp.so exports other than wendrelAppMain: $(head -c 300 <<<"$exported")"

desktop=$prefix/share/applications/io.github.wendrel.gui.desktop
grep -qx 'Exec=wendrel_gui' "$desktop" || fail "the desktop entry does not start wendrel_gui"
grep -qx 'Icon=wendrel-gui' "$desktop" || fail "the desktop entry names another icon"
grep -qx 'Type=Application' "$desktop" || fail "the desktop entry is not an application"
echo "installed layout OK"
