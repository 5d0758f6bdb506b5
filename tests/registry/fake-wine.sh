#!/bin/sh
# Stand-in for Wine in the registry tests: records each call, one argument per
# bracket, and answers `reg` from the files in $FAKE_WINE_DIR. Paths on drive
# C: are found through the prefix's dosdevices/c: link, as Wine finds them.
dir="$FAKE_WINE_DIR"
line="WINEPREFIX=$WINEPREFIX LC_ALL=$LC_ALL"
for a in "$@"; do line="$line [$a]"; done
printf '%s\n' "$line" >> "$dir/calls"
[ -f "$dir/sleep" ] && sleep "$(cat "$dir/sleep")"
[ "$1" = reg ] || exit 2
unix_path() {
    case "$1" in
    [Cc]:*) printf '%s' "$WINEPREFIX/dosdevices/c:${1#??}" | sed 's/\\/\//g' ;;
    *) exit 1 ;;
    esac
}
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
