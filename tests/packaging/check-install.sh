#!/usr/bin/env bash
# An install into a staging folder: the program runs from there, the menu
# entry and the AppStream metainfo pass their validators, and the window
# carries the class that the menu entry names. Then the Debian package, made
# into a folder of the test's own, passes lintian without an error.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
# Under CI a missing tool fails the test; elsewhere it skips it.
missing() {
    echo "missing: $1 is not installed (scripts/setup-debian.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
for tool in desktop-file-validate appstreamcli xvfb-run xwininfo xprop cpack lintian; do
    command -v "$tool" >/dev/null || missing "$tool"
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
id=example.tarnwick.Ferrolan
for f in usr/bin/BNetFerrolan usr/share/ferrolan/BNReset.reg usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/icons/hicolor/48x48/apps/$id.png usr/share/man/man1/BNetFerrolan.1.gz \
         usr/share/doc/ferrolan/copyright usr/share/doc/ferrolan/changelog.gz; do
    [ -f "$dest/$f" ] || { echo "not installed: $f"; exit 1; }
done
program="$dest/usr/bin/BNetFerrolan"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
echo "$version"
[[ "$version" == "BNetFerrolan "* ]] || { echo "unexpected --version: $version"; exit 1; }
# The changelog's latest entry is this version's.
entry=$(gzip -dc "$dest/usr/share/doc/ferrolan/changelog.gz" | head -n 1)
[[ "$entry" == "ferrolan (${version#BNetFerrolan }) "* ]] || { echo "changelog starts with: $entry"; exit 1; }
desktop-file-validate "$dest/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml"

# The window's WM_CLASS holds the entry's StartupWMClass, so docks group
# the two. A home of its own: no Wine prefix, nothing of the user's touched.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$dest/usr/share/applications/$id.desktop")
[ -n "$wmclass" ] || { echo "the menu entry names no StartupWMClass"; exit 1; }
mkdir "$dest/home"
got=$(env -u WINEPREFIX -u QT_QPA_PLATFORM HOME="$dest/home" XDG_DATA_HOME="$dest/home/data" \
      XDG_CONFIG_HOME="$dest/home/config" xvfb-run -a bash -c '
    "$1" & pid=$!
    for _ in $(seq 100); do
        for w in $(xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) \".*Ferrolan.*/\1/p"); do
            class=$(xprop -id "$w" WM_CLASS 2>/dev/null)
            [[ "$class" == *"\"$2\""* ]] && { echo "$class"; kill "$pid"; exit 0; }
        done
        sleep 0.2
    done
    xwininfo -root -children; kill "$pid"; exit 1' _ "$program" "$wmclass") \
    || { echo "no window of class \"$wmclass\": $got"; exit 1; }
echo "window: $got"

# The package: cpack builds only what it holds, into this test's folder.
(cd "$build" && cpack -B "$dest/package" >/dev/null)
deb=$(ls "$dest"/package/ferrolan_*.deb)
lintian --fail-on error "$deb"
echo "install: every file in place and valid; lintian found no error"
