#!/usr/bin/env bash
# Makes the Debian package from the build (cpack -G DEB, into a temporary folder),
# lists it and checks it: the program, its libraries, the template database, the
# icon, the desktop entry and the metainfo are in it; its dependencies hold what
# dpkg-shlibdeps found (Qt, the C++ runtime) and the package of every QML module
# the program imports.
#
# usage: check_package.sh <source folder> <build folder> <python3> <system QML folder>
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 4 ] || { echo "usage: $0 <source> <build> <python3> <QML folder>" >&2; exit 2; }
src=$(realpath "$1")
build=$(realpath "$2")
python=$3
qml_root=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/rostella-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# dpkg-shlibdeps reads the symbols file of every library the binaries link
# (seconds): its answer is kept in the build and reused while the binaries'
# dynamic needs and the installed packages stay the same.
ROSTELLA_SHLIBDEPS_CACHE="$build/shlibdeps-cache" \
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" -D SHLIBDEPS_EXECUTABLE="$src/tests/install/shlibdeps_cached.sh" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

echo "== dpkg-deb --info $(basename "$deb")"
dpkg-deb --info "$deb"
echo "== dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents"

app_id=com.vorlane.Rostella
for f in "./usr/bin/Vorlane Rostella" ./usr/lib/rostella/libPeoplink.so ./usr/lib/rostella/libTessora.so \
         ./usr/share/rostella/Rostella.db ./usr/share/rostella/Rostella.ini.example \
         "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
         "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml"; do
  grep -qF " $f" "$work/contents" || fail "not in the package: $f"
done
grep -E '^-rwx.* \./usr/bin/Vorlane Rostella$' "$work/contents" >/dev/null || fail "the program is not executable in the package"

# The desktop entry in the package starts the packaged program.
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
grep -qx 'Exec="/usr/bin/Vorlane Rostella"' "$work/tree/usr/share/applications/$app_id.desktop" \
  || fail "the packaged desktop entry does not start /usr/bin/Vorlane Rostella"

depends=$(dpkg-deb --field "$deb" Depends)
has() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//; s/|.*//' | grep -qx "$1"; }
# Found by dpkg-shlibdeps from the binaries, not written by hand.
for p in libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5qml5 libqt5quick5 libqt5sql5 libqt5network5; do
  has "$p" || fail "Depends lacks $p (dpkg-shlibdeps): $depends"
done
# Loaded at run time, so listed: the QML modules and the SQLite driver.
has libqt5sql5-sqlite || fail "Depends lacks libqt5sql5-sqlite"
"$python" "$src/tests/install/qml_packages.py" "$src" "$qml_root" >"$work/qml" || fail "an import without a package (above)"
while read -r module package; do
  has "$package" || fail "the program imports $module but Depends lacks $package"
done <"$work/qml"
echo "package: $(basename "$deb"), $(wc -l <"$work/contents") entries, Depends covers the linked libraries and $(wc -l <"$work/qml") QML modules"
