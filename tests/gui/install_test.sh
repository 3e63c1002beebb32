#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the program relies on
# there: bin/ and lib/ side by side, the desktop entry and its icon, a program that
# does not link App and has no run path that could reach outside the system's
# libraries.
#   install_test.sh <build dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/wendrel_gui lib/libApp.so \
            share/applications/wendrel-gui.desktop \
            share/icons/hicolor/scalable/apps/wendrel-gui.svg; do
  [[ -f $prefix/$file ]] || fail "missing $file"
done

dynamic=$(readelf -d "$prefix/bin/wendrel_gui")
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  fail "the installed program has a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
fi
if grep -q 'libApp' <<<"$dynamic"; then
  fail "the installed program links App"
fi
if grep -qE '\((RPATH|RUNPATH)\)' <<<"$(readelf -d "$prefix/lib/libApp.so")"; then
  fail "the installed libApp.so has a run path"
fi
# Read whole before searching: grep -q stops early, and pipefail would count the
# writer's broken pipe as a failure.
symbols=$(readelf --dyn-syms -W "$prefix/lib/libApp.so")
grep -qw wendrelAppMain <<<"$symbols" || fail "the installed libApp.so does not export wendrelAppMain"

desktop=$prefix/share/applications/wendrel-gui.desktop
grep -qx 'Exec=wendrel_gui' "$desktop" || fail "the desktop entry does not start wendrel_gui"
grep -qx 'Icon=wendrel-gui' "$desktop" || fail "the desktop entry names another icon"
grep -qx 'Type=Application' "$desktop" || fail "the desktop entry is not an application"
echo "installed layout OK"
