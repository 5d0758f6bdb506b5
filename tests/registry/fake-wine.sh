#!/bin/sh
# Stand-in for Wine in the registry tests: records each call, one argument per
# bracket, and answers `reg` from the files in $FAKE_WINE_DIR.
dir="$FAKE_WINE_DIR"
line="WINEPREFIX=$WINEPREFIX"
for a in "$@"; do line="$line [$a]"; done
printf '%s\n' "$line" >> "$dir/calls"
[ "$1" = reg ] || exit 2
case "$2" in
query)
    grep -qixF -- "$3" "$dir/keys" 2>/dev/null && exit 0
    exit 1 ;;
add)
    rc=$(cat "$dir/add-rc" 2>/dev/null || echo 0)
    [ "$rc" = 0 ] && printf '%s\n' "$3" >> "$dir/keys"
    exit "$rc" ;;
export)
    [ -f "$dir/export.reg" ] || exit 1
    target=$(printf '%s' "$4" | sed 's/^Z://; s/\\/\//g')
    cp "$dir/export.reg" "$target" ;;
import)
    cp "$(printf '%s' "$3" | sed 's/^Z://; s/\\/\//g')" "$dir/imported.reg"
    exit "$(cat "$dir/import-rc" 2>/dev/null || echo 0)" ;;
*)
    exit 1 ;;
esac
