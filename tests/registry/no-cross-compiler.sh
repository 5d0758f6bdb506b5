#!/usr/bin/env bash
# A machine without one of the MinGW-w64 packages: configure stops, naming
# the package to install. In a mount namespace of its own, /etc/alternatives
# is a copy without that package's links, as dpkg leaves it once the package
# is removed: the compiler's name in /usr/bin then leads nowhere, which is all
# that find_program looks at. Configure only, in a build folder of its own.
# usage: no-cross-compiler.sh SOURCE_DIR
set -uo pipefail
src=$1
need() {
    if [ "${CI:-}" = true ]; then echo "missing under CI: $1"; exit 1; fi
    echo "SKIP: needs $1"; exit 77
}
[ "$(id -u)" -eq 0 ] || need "root, for a mount namespace"
unshare --mount true 2>/dev/null || need "a mount namespace (unshare --mount)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
# One case: the triplet whose compiler is gone, the package the message names.
for missing in x86_64:gcc-mingw-w64-x86-64-win32 i686:gcc-mingw-w64-i686-win32; do
    triplet=${missing%%:*}
    package=${missing#*:}
    [ -e "/usr/bin/$triplet-w64-mingw32-gcc" ] || need "$package installed, to take it away"
    out=$tmp/$triplet.log
    unshare --mount --propagation private bash -c '
        set -e
        mkdir "$2/alternatives-$1"
        cp -a /etc/alternatives/. "$2/alternatives-$1/"
        rm -f "$2/alternatives-$1/$1"-w64-mingw32-*
        mount --bind "$2/alternatives-$1" /etc/alternatives
        [ ! -e "/usr/bin/$1-w64-mingw32-gcc" ]
        exec cmake -S "$3" -B "$2/build-$1"' _ "$triplet" "$tmp" "$src" >"$out" 2>&1
    status=$?
    if [ $status -eq 0 ]; then
        echo "without $package: configure passed"; failed=1
    # CMake wraps a message's lines: compared as one line of single blanks.
    elif ! tr -s ' \n' '  ' <"$out" | grep -qF "$triplet-w64-mingw32-gcc not found: install the package $package"; then
        echo "without $package: configure failed ($status) without naming it:"; cat "$out"; failed=1
    else
        echo "without $package: configure failed ($status), naming it"
    fi
done
exit $failed
