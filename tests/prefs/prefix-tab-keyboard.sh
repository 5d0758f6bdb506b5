#!/bin/sh
# The Prefix tab by keyboard alone, as a player meets it under a window
# manager: Xvfb with openbox, real key presses (xdotool key). The window is
# opened with --prefix on ~/.wine; Alt+P opens the Preferences, Tab Tab reaches
# the tabs (after OK and Cancel), Right x3 the Prefix tab, Alt+P the list,
# Home the launcher's game (listed first: it holds the games), Return is OK.
# Then the choice is remembered with the launcher's Wine, each prefix holds
# its own list, and Alt+X ends the program.
# Usage: prefix-tab-keyboard.sh PROGRAM [SCREENSHOT.png]
set -u
program=$1
shot=${2:-}
. "$(dirname "$0")/../common/x11-session.sh"
[ -z "$shot" ] || command -v import >/dev/null 2>&1 || skip "import (ImageMagick) for the screenshot"
start_display 70

# A home with ~/.wine, a Lutris game's prefix holding the games' list, and a
# bottle.
export HOME="$work/home"
unset WINEPREFIX WINE XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM
header='WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64
'
list() { printf '%s\n[Software\\\\Wow6432Node\\\\Battle.net\\\\Configuration] 1700000000\n"Server List"="%s"\n' "$header" "$1"; }
mkdir -p "$HOME/.wine" "$HOME/Games/starcraft" "$HOME/.config/lutris/games" "$HOME/.local/share/bottles/bottles/Tools"
list "home.example" > "$HOME/.wine/system.reg"
list "useast.battle.net;uswest.battle.net;europe.battle.net;asia.battle.net" > "$HOME/Games/starcraft/system.reg"
printf '%s' "$header" > "$HOME/.local/share/bottles/bottles/Tools/system.reg"
printf 'game:\n  exe: drive_c/StarCraft/StarCraft.exe\n  prefix: %s/Games/starcraft\nwine:\n  version: lutris-7.2-2-x86_64\n' "$HOME" \
    > "$HOME/.config/lutris/games/starcraft-1700000000.yml"
# The build the game names, on this machine: a Wine not found is shown as missing.
mkdir -p "$HOME/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin"
printf '#!/bin/sh\n' > "$HOME/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine"
printf 'Arch: win64\nCustom_Path: false\nName: Tools\nPath: Tools\nRunner: sys-wine-9.0\n' \
    > "$HOME/.local/share/bottles/bottles/Tools/bottle.yml"

start_openbox

start_program --prefix "$HOME/.wine"

sleep 0.5
xdotool key alt+p
prefs=$(window "^Preferences$") || fail "Alt+P did not open the Preferences"
sleep 0.5
xdotool key Tab Tab Right Right Right
sleep 0.2
xdotool key alt+p Home
sleep 0.5
[ -z "$shot" ] || import -window "$prefs" "$shot" || fail "no screenshot"
xdotool key Return
j=0
until grep -qx "prefix=$HOME/Games/starcraft" "$HOME/.config/ferrolan/prefix.conf" 2>/dev/null; do
    j=$((j + 1)); [ $j -lt 100 ] || fail "the choice was not remembered: $(cat "$HOME/.config/ferrolan/prefix.conf" 2>&1)"
    sleep 0.1
done
grep -qx "wine=$HOME/.local/share/lutris/runners/wine/lutris-7.2-2-x86_64/bin/wine" "$HOME/.config/ferrolan/prefix.conf" \
    || fail "the launcher's Wine was not remembered: $(cat "$HOME/.config/ferrolan/prefix.conf")"
xdotool windowactivate --sync "$main" >/dev/null 2>&1
sleep 0.3
alt_x_ends_program
grep -q '"Server List"="home.example"' "$HOME/.wine/system.reg" || fail "~/.wine's list changed"
grep -q '"Server List"="useast.battle.net;uswest.battle.net;europe.battle.net;asia.battle.net"' \
    "$HOME/Games/starcraft/system.reg" || fail "the game's list changed"
echo "PASS: the Prefix tab by keyboard alone"
