#!/usr/bin/env bash
# Checks the menu entry, the icon and the software-centre metadata as a desktop reads them: the
# validators accept them, and all three carry the application id, which is also the window's
# Wayland app id and X11 class (WM_CLASS), so docks and task switchers find the entry and the
# icon of the running window.
#
# Usage: check_desktop_files.sh APPLICATIONS_DIR ICONS_DIR METAINFO_DIR
# (the data/ folders of the sources, or /usr/share/applications, ... once installed)
set -euo pipefail

readonly APP_ID=com.quillmere.TarnoVesk
fail() { echo "FAIL: $*" >&2; exit 1; }

[ $# -eq 3 ] || fail "usage: $0 APPLICATIONS_DIR ICONS_DIR METAINFO_DIR"
desktop=$1/$APP_ID.desktop
icon=$2/$APP_ID.svg
metainfo=$3/$APP_ID.metainfo.xml
for f in "$desktop" "$icon" "$metainfo"; do
    [ -s "$f" ] || fail "$f is missing or empty"
done

# SingleMainWindow came with version 1.5 of the desktop entry format; the desktop-file-validate
# of Debian 12 (0.26) predates it and reports it as an unknown key, that of Debian 13 (0.28)
# knows it. That one report is expected from the older; any other error or warning fails.
report=$(desktop-file-validate "$desktop" 2>&1) || true
unexpected=$(grep -E 'error|warning' <<<"$report" |
    grep -v 'error: file contains key "SingleMainWindow" in group "Desktop Entry"' || true)
[ -z "$unexpected" ] || fail "desktop-file-validate rejects $desktop: $unexpected"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
    appstreamcli validate --no-net "$metainfo" >&2
    fail "appstreamcli rejects $metainfo"
}

for line in Exec=tarno-vesk "Icon=$APP_ID" "StartupWMClass=$APP_ID" SingleMainWindow=true; do
    grep -qx "$line" "$desktop" || fail "$desktop lacks the line $line"
done
grep -q "<id>$APP_ID</id>" "$metainfo" || fail "$metainfo does not carry the id $APP_ID"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $APP_ID.desktop"
echo "PASS: $desktop, $icon, $metainfo"
