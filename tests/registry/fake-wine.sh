#!/bin/sh
# Stand-in for Wine in the registry tests: records each call, one argument per
# bracket, and runs the stand-in of our registry program, which keeps its
# registry in $FAKE_WINE_DIR (see fake_reghelper.cpp).
dir="$FAKE_WINE_DIR"
line="WINEPREFIX=$WINEPREFIX LC_ALL=$LC_ALL"
for a in "$@"; do line="$line [$a]"; done
printf '%s\n' "$line" >> "$dir/calls"
[ -f "$dir/sleep" ] && sleep "$(cat "$dir/sleep")"
# A wineserver of another Wine version holds the prefix: every program stops
# with Wine's own message (server_protocol_error), as Wine 9.0 would meet 8.0's;
# our registry program too, before it runs anything.
if [ -f "$dir/mismatch" ]; then
    if [ "$1" = --version ]; then echo "wine-9.0 (Stand-in)"; exit 0; fi
    printf 'wine client error:20: version mismatch 768/801.\nYour wineserver binary was not upgraded correctly,\nor you have an older one somewhere in your PATH.\nOr maybe the wrong wineserver is still running?\n' >&2
    exit 1
fi
# Ferrolan's registry program: the tests name a native stand-in of it
# (fake_reghelper) through FERROLAN_REG_HELPER_DIR, run here as Wine runs it.
# It is named by its Unix path after Wine's \\?\unix.
case "$1" in
'\\?\unix'/*.exe) program=${1#'\\?\unix'}; shift; exec "$program" "$@" ;;
esac
exit 2
