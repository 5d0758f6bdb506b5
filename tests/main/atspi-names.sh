#!/bin/sh
# The window as a screen reader (Orca) sees it over AT-SPI: Xvfb with
# openbox, a session bus with the accessibility bus, and pyatspi reading the
# program's tree: the table's name, role and header, both sliders and the
# games' path edits by what they set, the About window's links.
# Usage: atspi-names.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../common/x11-session.sh"
command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core"
if [ -z "${ATSPI_INSIDE:-}" ]; then
    rm -rf "$work"
    trap - EXIT
    ATSPI_INSIDE=1 exec dbus-run-session -- "$0" "$@"
fi
start_display 130
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids="$pids $!"
start_openbox

export HOME="$work/home" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset WINEPREFIX XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$HOME"
start_program
sleep 0.3
xdotool key alt+p
sleep 0.5
xdotool windowactivate --sync "$main" >/dev/null 2>&1
xdotool key alt+a
sleep 1

/usr/bin/python3 - <<'PY' || exit 1
import sys, pyatspi

app = None
for _ in range(50):
    desktop = pyatspi.Registry.getDesktop(0)
    app = next((a for a in desktop if a and a.name in ("ferrolan", "BNetFerrolan")), None)
    if app:
        break
    import time; time.sleep(0.1)
if not app:
    sys.exit("FAIL: the program is not on the accessibility bus")

found = {}
def walk(node, depth=0):
    if depth > 12:
        return
    try:
        found.setdefault((node.getRoleName(), node.name), node)
        for child in node:
            if child:
                walk(child, depth + 1)
    except Exception:
        pass
walk(app)

bad = []
want = [
    ("table", "Battle.Net servers"),
    ("slider", "Ping timeout in milliseconds"),
    ("slider", "Pings per server"),
    ("text", "Starcraft path"),
    ("text", "Diablo path"),
    ("text", "Warcraft II bne path"),
    ("push button", "Browse for Starcraft"),
    ("list", "Prefixes found"),
    ("link", None),
    ("image", "Ferrolan title picture"),
]
for role, name in want:
    hits = [k for k in found if k[0] == role and (name is None or k[1] == name)]
    if not hits:
        bad.append("%s %r" % (role, name))
links = [k[1] for k in found if k[0] == "link"]
if len(links) != 2:
    bad.append("two links, found %r" % links)
table = found.get(("table", "Battle.Net servers"))
if table:
    header = table.queryTable().getColumnDescription(0)
    if header != "Battle.Net Servers":
        bad.append("table header %r" % header)
if bad:
    sys.exit("FAIL: not heard: " + "; ".join(bad))
print("PASS: names and roles over AT-SPI")
PY
