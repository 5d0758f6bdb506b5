#!/bin/sh
# Stand-in for Wine in the registry tests: records each call, one argument per
# bracket, and answers `reg` from the files in $FAKE_WINE_DIR. Paths on drive
# C: are found through the prefix's dosdevices/c: link, as Wine finds them.
dir="$FAKE_WINE_DIR"
line="WINEPREFIX=$WINEPREFIX LC_ALL=$LC_ALL"
for a in "$@"; do line="$line [$a]"; done
printf '%s\n' "$line" >> "$dir/calls"
[ -f "$dir/sleep" ] && sleep "$(cat "$dir/sleep")"
unix_path() {
    case "$1" in
    [Cc]:*) printf '%s' "$WINEPREFIX/dosdevices/c:${1#??}" | sed 's/\\/\//g' ;;
    *) exit 1 ;;
    esac
}
# A wineserver of another Wine version holds the prefix: every program stops
# with Wine's own message (server_protocol_error), as Wine 9.0 would meet 8.0's;
# cmd too, before it runs anything.
if [ -f "$dir/mismatch" ]; then
    if [ "$1" = --version ]; then echo "wine-9.0 (Stand-in)"; exit 0; fi
    printf 'wine client error:20: version mismatch 768/801.\nYour wineserver binary was not upgraded correctly,\nor you have an older one somewhere in your PATH.\nOr maybe the wrong wineserver is still running?\n' >&2
    exit 1
fi
# `cmd /c file.cmd` with the read batch's lines (`reg export "KEY" "F.reg" ...
# > "F.out"`, then `echo %errorlevel% > "F.rc"`): each export is run and its
# status kept, and cmd ends with the last one's, as Wine's cmd does.
if [ "$1" = cmd ] && [ "$2" = /c ]; then
    script=$(unix_path "$3") || exit 1
    rc=0
    while IFS= read -r l; do
        case "$l" in
        "reg export "*)
            key=$(printf '%s' "$l" | sed 's/^reg export "\([^"]*\)".*/\1/')
            base=$(printf '%s' "$l" | sed 's/^reg export "[^"]*" "\([^"]*\)\.reg".*/\1/')
            "$0" reg export "$key" "$base.reg" /y /reg:32 > "$(unix_path "$base.out")" 2>&1
            rc=$?
            echo "$rc" > "$(unix_path "$base.rc")" ;;
        esac
    done < "$script"
    exit "$rc"
fi
[ "$1" = reg ] || exit 2
# The names of the values a write stores, one a line, for the race test.
log_values() { [ -n "$FAKE_WINE_VALUES" ] && printf '%s\n' "$@" >> "$FAKE_WINE_VALUES"; return 0; }
case "$2" in
query)
    grep -qixF -- "$3" "$dir/keys" 2>/dev/null && exit 0
    exit 1 ;;
add)
    rc=$(cat "$dir/add-rc" 2>/dev/null || echo 0)
    [ "$rc" = 0 ] && printf '%s\n' "$3" >> "$dir/keys"
    [ "$rc" = 0 ] && [ "$4" = /v ] && log_values "$5"
    exit "$rc" ;;
delete)
    printf '%s\n' "$3" >> "$dir/deleted"
    exit 0 ;;
export)
    rc=$(cat "$dir/export-rc" 2>/dev/null || echo 0)
    [ "$rc" = 0 ] || exit "$rc"
    if ! grep -qixF -- "$3" "$dir/keys" 2>/dev/null; then
        echo "reg: Unable to find the specified registry key"
        exit 1
    fi
    target=$(unix_path "$4") || exit 1
    if [ -f "$dir/export.reg" ]; then cp "$dir/export.reg" "$target"
    else printf 'REGEDIT4\r\n\r\n[%s]\r\n' "$3" > "$target"; fi ;;
import)
    source=$(unix_path "$3") || exit 1
    # `import-sleep`: the import waits that long first, and a SIGINT then
    # ends it with 0 and nothing written, as Wine's `reg` was seen to.
    if [ -f "$dir/import-sleep" ]; then
        : > "$dir/importing"
        trap 'exit 0' INT
        sleep "$(cat "$dir/import-sleep")" &
        wait $!
    fi
    # `import-drops`: says 0 and imports nothing.
    [ -f "$dir/import-drops" ] && exit 0
    # `remember`: later exports give what was imported, as a registry would.
    [ -f "$dir/remember" ] && cp "$source" "$dir/export.reg"
    cp "$source" "$dir/imported.reg" || exit 1
    cat "$source" >> "$dir/imported-all.reg"
    iconv -f UTF-16 -t UTF-8 "$source" | sed -n 's/^\[\([^-].*\)\]\r*$/\1/p' >> "$dir/keys"
    if [ -n "$FAKE_WINE_VALUES" ]; then
        iconv -f UTF-16 -t UTF-8 "$source" | sed -n 's/^"\([^"]*\)"=.*/\1/p' >> "$FAKE_WINE_VALUES"
    fi
    exit "$(cat "$dir/import-rc" 2>/dev/null || echo 0)" ;;
*)
    exit 1 ;;
esac
