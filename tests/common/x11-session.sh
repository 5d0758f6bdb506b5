# Sourced by the tests that drive the program's windows as a player does: an
# Xvfb display of their own, openbox, and what they share. Sets `work` (a
# folder removed at the end, with every process in `pids`) and DISPLAY.
#   skip WHAT / fail TEXT   skip (77), or fail under CI; fail
#   start_display N         the first free display from :N on
#   start_openbox           the window manager
#   window NAME             the id of the visible window named NAME, waited for
#   start_program ARGS...   "$program" ARGS in the background (`app`, output in
#                           $work/out); its main window (`main`) active
#   alt_x_ends_program      Alt+X; the program ends, and ends well
skip() {
    if [ "${CI:-}" = true ]; then echo "FAIL: needs $1" >&2; exit 1; fi
    echo "SKIP: needs $1" >&2
    exit 77
}
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb openbox xdotool; do command -v "$tool" >/dev/null 2>&1 || skip "$tool"; done

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_display() {
    n=$1
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
    pids="$pids $!"
    export DISPLAY=":$n"
    i=0
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -lt 100 ] || skip "an Xvfb display"; sleep 0.1
    done
}

start_openbox() {
    openbox >/dev/null 2>&1 &
    pids="$pids $!"
    sleep 1
}

window() {
    j=0
    while :; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        j=$((j + 1)); [ $j -lt 100 ] || return 1; sleep 0.1
    done
}

start_program() {
    "$program" "$@" >"$work/out" 2>&1 &
    app=$!
    pids="$pids $app"
    main=$(window "Battle.Net Ferrolan") || fail "the main window did not open: $(cat "$work/out")"
    xdotool windowactivate --sync "$main" >/dev/null 2>&1
}

alt_x_ends_program() {
    xdotool key alt+x
    j=0
    while kill -0 "$app" 2>/dev/null; do
        j=$((j + 1)); [ $j -lt 100 ] || fail "Alt+X did not end the program"; sleep 0.1
    done
    wait "$app" || fail "the program ended with $?: $(cat "$work/out")"
}
