#!/usr/bin/env bash
# An install into a staging folder: the program runs from there, the menu
# entry and the AppStream metainfo pass their validators, and the window
# carries the class that the menu entry names. Then the Debian package, made
# into a folder of the test's own, passes lintian --pedantic without a word.
# The manual page and the README list the exit statuses that --help lists,
# and the page's FILES names the install's own prefix.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
# Under CI a missing tool fails the test; elsewhere it skips it.
missing() {
    echo "missing: $1 is not installed (scripts/setup-debian.sh installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
for tool in desktop-file-validate appstreamcli xvfb-run xwininfo xprop cpack lintian man readelf; do
    command -v "$tool" >/dev/null || missing "$tool"
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
id=example.tarnwick.Ferrolan
for f in usr/bin/BNetFerrolan usr/share/ferrolan/BNReset.reg usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/icons/hicolor/48x48/apps/$id.png usr/share/man/man1/BNetFerrolan.1.gz \
         usr/share/doc/ferrolan/copyright usr/share/doc/ferrolan/changelog.gz usr/lib/sysctl.d/50-ferrolan.conf; do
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

# The exit statuses: --help's block, the manual page's EXIT STATUS section
# (its own, not a part of OPTIONS) and the README's table list the same
# statuses, and the page says what --help says of each.
readme=$(dirname "$0")/../../README.md
page=$dest/usr/share/man/man1/BNetFerrolan.1.gz
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
help_statuses=$(sed -n '/^Exit status:$/,/^$/s/^  \([0-9]\{1,\}\)  *.*/\1/p' <<<"$help")
readme_statuses=$(sed -n '/^| exit status | meaning |$/,/^$/s/^| \([0-9]\{1,\}\) |.*/\1/p' "$readme")
man_statuses=$(gzip -dc "$page" | sed -n '/^\.SH "EXIT STATUS"$/,/^\.SH/{/^\.TP$/{n;p}}')
[ -n "$help_statuses" ] || { echo "--help lists no exit status"; exit 1; }
for listed in readme_statuses man_statuses; do
    [ "${!listed}" = "$help_statuses" ] || {
        echo "$listed: $(echo ${!listed}), --help: $(echo $help_statuses)"; exit 1; }
done
if gzip -dc "$page" | grep -q '^\.SS "Exit status:"'; then
    echo "the manual page's exit statuses are a part of another section"; exit 1
fi
# Rendered without line breaks, blanks squeezed, as --help's lines are.
rendered=$(MANWIDTH=2000 man -l "$page" 2>/dev/null | tr -s ' ')
while read -r status text; do
    grep -qxF " $status $text" <<<"$rendered" || { echo "the manual page lacks: $status $text"; exit 1; }
done < <(sed -n '/^Exit status:$/,/^$/s/^  \([0-9]\{1,\}\)  */\1 /p' <<<"$help")
for section in "EXIT STATUS" "WHICH PREFIX" ENVIRONMENT "JSON FORMAT" "PERMISSION TO SEND ECHO REQUESTS" FILES EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || { echo "the manual page has no section $section"; exit 1; }
done
# FILES names where this install put things: the prefix given when
# installing, not the one the build was configured with.
files_of() { gzip -dc "$1" | sed -n '/^\.SH FILES$/,/^\.SH/p'; }
for path in /usr/share/ferrolan/BNReset.reg '/usr/lib/sysctl.d/50\-ferrolan.conf'; do
    files_of "$page" | grep -qF ".I $path" || { echo "FILES does not name $path"; exit 1; }
done
if gzip -dc "$page" | grep -q '@[A-Z]*@'; then echo "the manual page holds a placeholder"; exit 1; fi
DESTDIR="$dest/local" cmake --install "$build" --prefix /usr/local >/dev/null
files_of "$dest/local/usr/local/share/man/man1/BNetFerrolan.1.gz" \
    | grep -qF '.I /usr/local/share/ferrolan/BNReset.reg' || { echo "a /usr/local install's FILES"; exit 1; }
echo "exit statuses agree: $(echo $help_statuses)"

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
# Not a word from lintian, pedantic included.
report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$report" ] || { echo "$report"; exit 1; }
# The maintainer scripts, executable, and the binary without the compiler's .comment.
for script in postinst postrm; do
    dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - "./$script" | grep -q '^-rwxr-xr-x' \
        || { echo "the package's $script is missing or not mode 0755"; exit 1; }
done
mkdir "$dest/unpacked"
dpkg-deb -x "$deb" "$dest/unpacked"
if readelf -p .comment "$dest/unpacked/usr/bin/BNetFerrolan" 2>/dev/null | grep -q '\['; then
    echo "the packaged program keeps a .comment section"; exit 1
fi
echo "install: every file in place and valid; lintian --pedantic said nothing"
