#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, checks what it put where, starts the
# installed program under a private Xvfb against a local page that saves a backup, waits for
# the backup file, checks the window's class against the menu entry, and removes the package
# again. With --deb it takes a package built before, such as the one built on Debian 12, which
# must install and run on Debian 13 as well.
#
# It installs and removes a system package, so it runs only where that is wanted:
# in CI (CI=true) or with TARNO_VESK_PACKAGE_TEST=1, as root, with apt-get.
# Usage: installed_package_test.sh [PACKAGE_BUILD_DIR]
#        installed_package_test.sh --deb FILE --built-on RELEASE   (RELEASE: 12, 13, ...)
set -euo pipefail

readonly SKIP=77
readonly MARK='installed package works'
readonly WAIT_SECONDS=30

skip() { echo "SKIP: $*"; exit $SKIP; }
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

if [ "${CI:-}" != true ] && [ "${TARNO_VESK_PACKAGE_TEST:-}" != 1 ]; then
    skip "set TARNO_VESK_PACKAGE_TEST=1 to build, install and remove the tarno-vesk package on this machine"
fi
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg-query; do
    command -v "$tool" >/dev/null || skip "$tool is not available"
done
if dpkg-query -W -f='${Status}' tarno-vesk 2>/dev/null | grep -q 'ok installed'; then
    skip "tarno-vesk is already installed here; the test does not replace or remove it"
fi

for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream Xvfb:xvfb \
            dpkg-deb:dpkg unshare:util-linux xprop:x11-utils xdotool:xdotool; do
    command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing: install the ${tool#*:} package"
done

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$source_dir/build-package
given_deb=
built_on=$(. /etc/os-release && echo "${VERSION_ID:-}")
while [ $# -gt 0 ]; do
    case $1 in
        --deb) given_deb=$(realpath -e "${2:?}") || fail "no package at $2"; shift ;;
        --built-on) built_on=${2:?}; shift ;;
        *) build_dir=$1 ;;
    esac
    shift
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarno-vesk-package-test.XXXXXX")
xvfb_pid=
program_pid=
installed=
cleanup() {
    local status=$?
    set +e
    [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    if [ -n "$installed" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tarno-vesk >/dev/null 2>&1
    fi
    if [ $status -ne 0 ] && [ $status -ne $SKIP ]; then
        for log in "$work"/*.log; do
            [ -s "$log" ] || continue
            echo "---- ${log##*/} (last lines)" >&2
            tail -n 40 "$log" >&2
        done
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$given_deb" ]; then
    deb=$given_deb
else
    step "building the package"
    "$source_dir/scripts/package" "$build_dir" >"$work/package.out" 2>"$work/package.log" ||
        { cat "$work/package.out" >&2; fail "scripts/package failed"; }
    deb=$(tail -n 1 "$work/package.out")
    [ -f "$deb" ] || fail "scripts/package did not print a package path (got '$deb')"
fi
case ${deb##*/} in
    tarno-vesk_*_"$(dpkg --print-architecture)".deb) ;;
    *) fail "unexpected package file name ${deb##*/}" ;;
esac
echo "$deb"

step "checking the package's control fields (built on Debian ${built_on:-?})"
[ "$(dpkg-deb -f "$deb" Package)" = tarno-vesk ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Debian 13 renamed the libraries whose interface changed with 64-bit time (libpsl5t64,
# libglib2.0-0t64, ...); a package built there needs those, and one built on Debian 12 the old
# names, which Debian 13's packages still provide.
if [ "$built_on" = 12 ]; then
    renamed=(libpsl5 libglib2.0-0 libnettle8)
else
    renamed=(libpsl5t64 libglib2.0-0t64 libnettle8t64)
fi
for need in libwebkitgtk-6.0-4 libgtk-4-1 libadwaita-1-0 libgl1-mesa-dri xdg-utils fonts-noto-core \
            fonts-dejavu-core publicsuffix libidn2-0 libenchant-2-2 "${renamed[@]}"; do
    grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need"
done
if grep -Eq -- '-dev( |,|$)|build-essential|cmake|pkg-config' <<<"$depends"; then
    fail "Depends names a build-only package"
fi

step "installing it"
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt-install.log" 2>&1; then
    # Any partly configured package must still go.
    installed=1
    fail "apt-get install failed"
fi
installed=1
dpkg-query -W -f='${Status}' tarno-vesk | grep -q 'ok installed' || fail "dpkg does not list tarno-vesk as installed"

step "checking the installed files"
readonly program=/usr/bin/tarno-vesk
readonly app_id=com.quillmere.TarnoVesk
readonly desktop=/usr/share/applications/$app_id.desktop
readonly icon=/usr/share/icons/hicolor/scalable/apps/$app_id.svg
readonly metainfo=/usr/share/metainfo/$app_id.metainfo.xml
readonly demo=/usr/share/tarno-vesk/demo
# The engine's Persian words, where WebKitGTK looks them up, from this package and no other.
readonly catalogue=/usr/share/locale/fa/LC_MESSAGES/WebKitGTK-6.0.mo
[ -x "$program" ] || fail "$program is missing or not executable"
for f in "$desktop" "$icon" "$metainfo" "$demo/index.html" "$demo/demo.css" "$demo/demo.js"; do
    [ -s "$f" ] || fail "$f is missing or empty"
done
[ "$(dpkg-query -S "$catalogue" 2>/dev/null)" = "tarno-vesk: $catalogue" ] ||
    fail "$catalogue is not installed by tarno-vesk alone"
grep -aqF 'Fill out this field' "$catalogue" && grep -aqF 'این خانه را پر کنید' "$catalogue" ||
    fail "$catalogue does not hold the engine's validation messages in Persian"
for f in /usr/share/applications/tarno-vesk.desktop /usr/share/icons/hicolor/scalable/apps/tarno-vesk.svg; do
    [ ! -e "$f" ] || fail "$f is installed under the old name"
done
if ldd "$program" | grep -q 'not found'; then
    ldd "$program" >&2
    fail "the installed program lacks shared libraries"
fi
# Both validators, and the application id in the entry's name, icon, window class and metadata.
"$source_dir/tests/package/check_desktop_files.sh" /usr/share/applications \
    /usr/share/icons/hicolor/scalable/apps /usr/share/metainfo ||
    fail "the installed menu entry, icon or metadata are not as a desktop needs them"

step "starting the installed program"
mkdir -p "$work/home" "$work/cache" "$work/config" "$work/share" "$work/data" "$work/page"
install -d -m 0700 "$work/runtime"
cat >"$work/page/index.html" <<'HTML'
<!DOCTYPE html>
<html lang="fa" dir="rtl">
<head><meta charset="utf-8"><title>آزمون بسته</title></head>
<body>
<p id="status">…</p>
<script>
'use strict';
window.tarnoVeskDesktop.saveBackup('installed package works');
document.getElementById('status').textContent = 'sent';
</script>
</body>
</html>
HTML

# Xvfb picks a free display itself and reports its number on descriptor 3.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.1
done
display_number=$(tr -dc '0-9' <"$work/display")
[ -n "$display_number" ] || fail "Xvfb did not report its display"

sandbox_env=()
if ! unshare --user true 2>/dev/null; then
    echo "user namespaces are refused here: WebKit's sandbox is switched off for this run"
    sandbox_env=(WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
fi

env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    DISPLAY=":$display_number" GDK_BACKEND=x11 \
    TARNO_VESK_URL="file://$work/page/index.html" \
    TARNO_VESK_DATA_DIR="$work/data" \
    HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" \
    XDG_RUNTIME_DIR="$work/runtime" \
    "${sandbox_env[@]}" \
    "$program" >"$work/program.log" 2>&1 &
program_pid=$!

step "waiting for the page's backup"
backup=
deadline=$((SECONDS + WAIT_SECONDS))
while [ $SECONDS -lt $deadline ]; do
    for f in "$work/data/backups"/tarno-vesk-backup-*.json; do
        [ -f "$f" ] && [ "$(cat "$f")" = "$MARK" ] && backup=$f && break 2
    done
    kill -0 "$program_pid" 2>/dev/null || fail "the installed program exited before the backup was saved"
    sleep 0.2
done
[ -n "$backup" ] || fail "no backup reading '$MARK' in $work/data/backups within $WAIT_SECONDS s"
echo "backup saved: ${backup##*/}"
[[ ${backup##*/} =~ ^tarno-vesk-backup-[0-9]{8}-[0-9]{6}\.json$ ]] || fail "unexpected backup name ${backup##*/}"
grep -q "${backup##*/}" "$work/data/config.json" || fail "config.json does not list the backup"

step "checking the window's class against the menu entry"
# xprop shows WM_CLASS as: WM_CLASS(STRING) = "instance", "class"
wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
classes=$(for window in $(DISPLAY=":$display_number" xdotool search --pid "$program_pid"); do
    DISPLAY=":$display_number" xprop -id "$window" WM_CLASS
done 2>/dev/null)
echo "$classes"
grep -Fqx "WM_CLASS(STRING) = \"$wanted\", \"$wanted\"" <<<"$classes" ||
    fail "no window of the program has the class $wanted that the menu entry names"

kill -TERM "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=

step "removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tarno-vesk >"$work/apt-remove.log" 2>&1 ||
    fail "apt-get remove failed"
installed=
[ ! -e "$program" ] || fail "$program is still there after removal"
for f in "$desktop" "$icon" "$metainfo" "$demo" "$catalogue"; do
    [ ! -e "$f" ] || fail "$f is still there after removal"
done
if dpkg-query -W -f='${Status}' tarno-vesk 2>/dev/null | grep -q 'ok installed'; then
    fail "dpkg still lists tarno-vesk as installed"
fi

echo "PASS"
