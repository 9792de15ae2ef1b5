#!/usr/bin/env bash
# Installs the build into a temporary prefix (DESTDIR) and checks the installed
# tree: its layout and the program's RUNPATH, the desktop entry and the AppStream
# metainfo (desktop-file-validate, appstreamcli), and a first start of the
# installed program from its desktop entry's Exec line, with an empty home folder
# and the source and build folders out of reach. The program is the one the build
# made, unchanged; the first-start probe (a Qt generic plug-in) is loaded into it
# from the temporary folder through QT_QPA_GENERIC_PLUGINS.
#
# The source and build folders are hidden under empty file systems in a private
# mount namespace when this machine allows one (root, or user namespaces);
# whether hidden or not, strace records every path the program names and none
# may lie under them.
#
# usage: check_install.sh <source folder> <build folder> <first-start probe plug-in>
# ROSTELLA_PROBE_TIMEOUT_MS: how long the probe waits for the dialog (60000).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 3 ] || { echo "usage: $0 <source> <build> <probe>" >&2; exit 2; }
src=$(realpath "$1")
build=$(realpath "$2")
probe=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/rostella-install.XXXXXX")
trap '[ -n "${ROSTELLA_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
for tree in "$src" "$build"; do
  case "$work/" in "$tree"/*) fail "the temporary folder $work lies inside $tree" ;; esac
done

app_id=com.vorlane.Rostella
prefix=/usr
stage=$work/stage
root=$stage$prefix
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install"; }
echo "installed into DESTDIR=$stage, prefix $prefix"

# --- Layout
program="$root/bin/Vorlane Rostella"
for f in "$program" "$root/lib/rostella/libPeoplink.so" "$root/lib/rostella/libTessora.so" \
         "$root/share/rostella/Rostella.db" "$root/share/rostella/Rostella.ini.example" \
         "$root/share/applications/$app_id.desktop" "$root/share/metainfo/$app_id.metainfo.xml" \
         "$root/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -f "$f" ] || fail "not installed: ${f#"$stage"}"
done
[ -x "$program" ] || fail "the program is not executable"

# Every PNG size of the icon theme is the size its folder says; the sizes the
# desktops ask for are there.
for size in 16 32 48 64 128 256; do
  [ -f "$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "no ${size}x${size} icon"
done
for png in "$root"/share/icons/hicolor/*x*/apps/"$app_id".png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "${w}x${h}" = "$folder" ] || fail "icon in $folder is ${w}x${h}"
done

# The libraries come from the prefix through the program's relative RUNPATH.
readelf -d "$program" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib/rostella\]' || fail "RUNPATH is not \$ORIGIN/../lib/rostella"
for lib in libPeoplink.so libTessora.so; do
  resolved=$(env -i ldd "$program" | awk -v l="$lib" '$1 == l {print $3}')
  [ "$resolved" -ef "$root/lib/rostella/$lib" ] || fail "$lib resolves to '$resolved', not the installed one"
done

# --- Desktop entry and metainfo
entry=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qx 'Categories=Office;ContactManagement;' "$entry" || fail "Categories"
grep -qx "Icon=$app_id" "$entry" || fail "Icon is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "launchable"
screenshot=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$metainfo")
[ -f "$src/docs/screens/$(basename "$screenshot")" ] || fail "the screenshot $screenshot is not one of docs/screens"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "\"$prefix/bin/Vorlane Rostella\"" ] || fail "Exec is $exec_line"
echo "desktop entry and metainfo valid"

# --- First start, from the desktop entry's Exec, as a new user
exec_program=${exec_line#\"}
exec_program=$stage${exec_program%\"}
home=$work/home
mkdir -p "$home" "$work/runtime" "$work/plugins/generic"
chmod 700 "$work/runtime"
cp "$probe" "$work/plugins/generic/"
run=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime"
     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
     QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=rostellafirststart
     ROSTELLA_PROBE_TIMEOUT_MS="${ROSTELLA_PROBE_TIMEOUT_MS:-60000}"
     strace -f -qq -e trace=%file,connect -o "$work/trace" "$exec_program")

# The deeper folder is hidden first, so hiding one inside the other works.
hide=("$src" "$build")
[ ${#build} -gt ${#src} ] && hide=("$build" "$src")
cd "$work"
set +e
if unshare --mount --propagation private true 2>/dev/null; then
  echo "source and build folders hidden: private mount namespace, and every path checked by strace"
  unshare --mount --propagation private -- sh -c \
    'mount -t tmpfs -o mode=000 none "$1" && mount -t tmpfs -o mode=000 none "$2" && shift 2 && exec "$@"' \
    sh "${hide[@]}" "${run[@]}" >"$work/out" 2>&1
else
  echo "no mount namespace here: source and build folders checked by strace only"
  "${run[@]}" >"$work/out" 2>&1
fi
code=$?
set -e
cat "$work/out"

[ "$code" -eq 0 ] || fail "the installed program exited with $code"
grep -q "^probe: first-start dialog shown: Add all your email accounts$" "$work/out" || fail "no first-start dialog"
grep -q "^probe: first-start dialog closed" "$work/out" || fail "the first-start dialog did not close"

data="$home/.local/share/Vorlane/Vorlane Rostella"
[ -f "$data/Rostella.db" ] || fail "no database in $data"
log=$(cat "$data"/Log/log_*.log)
# The QML loaded whole: no warning names a QML file or a missing module.
qml_warning='qrc:/|\.qml:[0-9]|is not installed|is not a type'
! grep -E "$qml_warning" "$work/out" || fail "QML warnings (above)"
! grep -E "$qml_warning" <<<"$log" || fail "QML warnings in the log (above)"
grep -qF "Install DB Path: $root/share/rostella/Rostella.db" <<<"$log" || fail "the template was not looked for in share/rostella"
grep -qF "Database initialized successfully." <<<"$log" || fail "the database did not open"
grep -qF "\"$root/share/rostella/Rostella.db\"" "$work/trace" || fail "the installed template was not read"

for tree in "$src" "$build"; do
  if grep -F -e "\"$tree/" -e "\"$tree\"" "$work/trace"; then
    fail "the installed program named a path under $tree (above)"
  fi
done
# Nothing leaves the machine: no connection but local sockets and loopback.
if grep -E 'connect\(.*(AF_INET|AF_INET6)' "$work/trace" | grep -vE 'inet_addr\("127\.|inet_pton\(AF_INET6, "::1"'; then
  fail "the program connected outside this machine (above)"
fi
echo "first start: database from the installed template, first-start dialog shown and closed, exit 0, nothing read from $src or $build"
