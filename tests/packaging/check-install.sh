#!/usr/bin/env bash
# An install into a staging folder: the program runs from there, and the menu
# entry and the AppStream metainfo pass their validators.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
id=example.tarnwick.Ferrolan
for f in usr/bin/BNetFerrolan usr/share/ferrolan/BNReset.reg usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/icons/hicolor/48x48/apps/$id.png; do
    [ -f "$dest/$f" ] || { echo "not installed: $f"; exit 1; }
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$dest/usr/bin/BNetFerrolan" --version)
echo "$version"
[[ "$version" == "BNetFerrolan "* ]] || { echo "unexpected --version: $version"; exit 1; }
desktop-file-validate "$dest/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml"
echo "install: every file in place and valid"
