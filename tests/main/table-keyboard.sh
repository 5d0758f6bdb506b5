#!/bin/sh
# The table by keyboard alone under Xvfb with openbox, real key presses
# (xdotool key), after About minimized by the window manager: Alt+S takes the keyboard to the table, the Menu key opens
# its menu, A adds a server (typed into the editor that opens), F2 edits it,
# Shift+F10 then S S runs Starcraft with it (a stand-in Wine records the
# games' value it finds), Return closes the box after the game, the Menu key
# and R remove the server, Alt+X ends the program and the list is stored.
# Usage: table-keyboard.sh PROGRAM [SCREENSHOT.png]
set -u
program=$1
shot=${2:-}
. "$(dirname "$0")/../common/x11-session.sh"
[ -z "$shot" ] || command -v import >/dev/null 2>&1 || skip "import (ImageMagick) for the screenshot"
start_display 110

export HOME="$work/home"
unset WINEPREFIX XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$HOME/.wine"
# The game: a file where the preferences name it; Wine: a stand-in that
# records the list the game would read.
: > "$work/StarCraft.exe"
cat > "$work/wine" <<WINE
#!/bin/sh
grep -o '"Server List"="[^"]*"' "\$WINEPREFIX/system.reg" > "$work/seen"
sleep 1
WINE
chmod +x "$work/wine"
export WINE="$work/wine"
cat > "$HOME/.wine/system.reg" <<REG
WINE REGISTRY Version 2
;; All keys relative to \\\\Machine

#arch=win64

[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000
"Server List"="a.example;b.example"

[Software\\\\Wow6432Node\\\\Tarnwick\\\\BNetFerrolan] 1700000000
"SCPath"="$work/StarCraft.exe"
REG

start_openbox

stored() { grep -o '"Server List"="[^"]*"' "$HOME/.wine/system.reg"; }
start_program --prefix "$HOME/.wine"
sleep 0.5

# openbox offers About a minimize button all the same: minimized alone, it
# comes back at once with the keyboard; OK (Return) closes it and the window
# has the keyboard.
xdotool key alt+a
about=$(window "^About...$") || fail "Alt+A did not open About"
sleep 0.3
xdotool windowminimize "$about"
sleep 1
xdotool search --onlyvisible --name "^About...$" >/dev/null || fail "About stayed minimized"
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name "^About...$" >/dev/null && fail "OK did not close About"

# Add a server: the editor opens on the new row with its text selected.
xdotool key alt+s Menu
sleep 0.3
[ -z "$shot" ] || import -window root "$shot" || fail "no screenshot"
xdotool key a
sleep 0.3
xdotool type --delay 20 added.example
xdotool key Return
sleep 0.3
# Edit it.
xdotool key F2 ctrl+a
xdotool type --delay 20 edited.example
xdotool key Return
sleep 0.3
# Run Starcraft with it.
xdotool key shift+F10
sleep 0.3
xdotool key s s
j=0
until [ -s "$work/seen" ]; do
    j=$((j + 1)); [ $j -lt 100 ] || fail "the game did not start: $(cat "$work/out")"; sleep 0.1
done
grep -qx '"Server List"="edited.example"' "$work/seen" || fail "the game read $(cat "$work/seen")"
box=$(window "^Information$") || fail "no box after the game"
xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return
sleep 1
stored | grep -qx '"Server List"="a.example;b.example;edited.example"' || fail "after the game: $(stored)"
# The window is back and has the keyboard: remove the server.
xdotool search --onlyvisible --name "Battle.Net Ferrolan" >/dev/null || fail "the window did not come back"
xdotool key alt+s Menu
sleep 0.3
xdotool key r
sleep 0.3
alt_x_ends_program
# The removed row's place stays in the text until the list is sorted again.
stored | grep -qx '"Server List"="a.example;b.example;"' || fail "at the end: $(stored)"
echo "PASS: the table by keyboard alone"
