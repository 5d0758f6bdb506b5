#!/bin/sh
# Runs PROGRAM inside weston (headless, with Xwayland) as on a Wayland
# desktop: WAYLAND_DISPLAY and DISPLAY both set, QT_QPA_PLATFORM unset
# (KEEP_QPA=1 keeps it: QT_QPA_PLATFORM=wayland runs on Wayland itself).
# COMPOSITOR=mutter or COMPOSITOR=kwin runs it inside mutter or KWin,
# headless, instead.
# Usage: compositor-run.sh PROGRAM [ARGS...]
set -u
skip() {
    if [ "${CI:-}" = true ]; then echo "FAIL: needs $1" >&2; exit 1; fi
    echo "SKIP: needs $1" >&2
    exit 77
}
for tool in weston Xwayland; do command -v "$tool" >/dev/null 2>&1 || skip "$tool"; done
if [ "${QT_QPA_PLATFORM:-}" = wayland ] && [ -n "${KEEP_QPA:-}" ]; then
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 || skip "qt6-wayland"
fi
if [ "${COMPOSITOR:-weston}" = mutter ]; then
    command -v mutter >/dev/null 2>&1 || skip mutter
    command -v dbus-run-session >/dev/null 2>&1 || skip dbus-run-session
    run=$(mktemp -d)
    chmod 700 "$run"
    export XDG_RUNTIME_DIR="$run"
    [ -n "${KEEP_QPA:-}" ] || unset QT_QPA_PLATFORM
    x11=""
    [ "${QT_QPA_PLATFORM:-}" = wayland ] && x11=--no-x11
    # mutter sets WAYLAND_DISPLAY and DISPLAY for the command, and ends with it.
    dbus-run-session -- mutter --wayland --headless $x11 --virtual-monitor 1024x768 --wayland-display wl-test \
        -- "$@" 2>"$run/mutter.log"
    status=$?
    [ $status -eq 0 ] || tail -20 "$run/mutter.log" >&2
    rm -rf "$run"
    exit $status
fi
if [ "${COMPOSITOR:-weston}" = kwin ]; then
    kwin=$(command -v kwin_wayland) || skip kwin_wayland
    command -v dbus-run-session >/dev/null 2>&1 || skip dbus-run-session
    run=$(mktemp -d)
    chmod 700 "$run"
    export XDG_RUNTIME_DIR="$run"
    [ -n "${KEEP_QPA:-}" ] || unset QT_QPA_PLATFORM
    # kwin_wayland carries a file capability that a container may refuse at
    # exec; a copy has none.
    cp "$kwin" "$run/kwin_wayland"
    # KWin runs one command line, with WAYLAND_DISPLAY and DISPLAY set, and
    # ends with it, but keeps its output and status: a script of ours runs
    # the command and writes both down.
    {
        echo '#!/bin/sh'
        printf 'set --'
        for arg in "$@"; do printf " '%s'" "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"; done
        printf '\n"$@" > "%s/out" 2>&1\necho $? > "%s/status"\n' "$run" "$run"
    } > "$run/session"
    chmod +x "$run/session"
    dbus-run-session -- "$run/kwin_wayland" --virtual --xwayland --socket wl-test --width 1024 --height 768 \
        --no-lockscreen --no-global-shortcuts --no-kactivities --exit-with-session "$run/session" 2>"$run/kwin.log"
    cat "$run/out" 2>/dev/null
    status=$(cat "$run/status" 2>/dev/null) || status=1
    [ "$status" -eq 0 ] || tail -20 "$run/kwin.log" >&2
    rm -rf "$run"
    exit "$status"
fi
run=$(mktemp -d)
chmod 700 "$run"
export XDG_RUNTIME_DIR="$run"
weston --backend=headless-backend.so --socket=wl-test --xwayland --width=1024 --height=768 \
    --idle-time=0 >"$run/weston.log" 2>&1 &
weston=$!
cleanup() { kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$run"; }
trap cleanup EXIT
i=0
until display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$run/weston.log") && [ -n "$display" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || skip "weston with Xwayland: $(tail -3 "$run/weston.log")"; sleep 0.1
done
[ -n "${KEEP_QPA:-}" ] || unset QT_QPA_PLATFORM
export WAYLAND_DISPLAY=wl-test DISPLAY="$display"
"$@"
