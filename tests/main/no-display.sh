#!/usr/bin/env bash
# The window without a display: one line that says so and names --optimize,
# the window's own status (9), and no abort. Once with no display named at
# all, once with an X display that no server holds (a local socket only).
# usage: no-display.sh PROGRAM
set -uo pipefail
program=$(readlink -f "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
run() {
    # In the test's folder: a core dump would land there.
    (cd "$home" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u WINEPREFIX HOME="$home" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$@" \
        "$program" 2>"$home/stderr")
}
check() { # WHAT STATUS EXPECTED-TEXT
    local err
    err=$(cat "$home/stderr")
    echo "$1: status $2"
    echo "$err"
    [ "$2" = 9 ] || { echo "FAIL: $1: status $2, not 9"; exit 1; }
    grep -qF "$3" <<<"$err" || { echo "FAIL: $1: stderr lacks \"$3\""; exit 1; }
    grep -qF -- "--optimize" <<<"$err" || { echo "FAIL: $1: stderr does not name --optimize"; exit 1; }
    if grep -q "Reinstalling" <<<"$err"; then echo "FAIL: $1: Qt's abort message"; exit 1; fi
}
mkdir -m 700 "$home/run"
run; check "no display" $? "BNetFerrolan: no display found"
# A display number far above any in use: nothing listens there.
run DISPLAY=:4093; check "a display nobody holds" $? "BNetFerrolan: the display could not be opened (DISPLAY=:4093)"
left=$(ls -A "$home" | grep -v '^run$\|^stderr$')
[ -z "$left" ] || { echo "FAIL: the runs left files (a core?): $left"; exit 1; }
echo "no display: status 9, no abort"
