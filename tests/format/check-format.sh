#!/bin/sh
# Whether every source file of the libraries is laid out as .clang-format
# says: a difference names the file and its first differing lines. Without
# clang-format the check skips (77), except under CI, where it fails.
set -eu
root=$1
if ! command -v clang-format >/dev/null 2>&1; then
    if [ "${CI:-}" = true ]; then
        echo "check-format: clang-format is missing (scripts/setup-debian.sh installs it)" >&2
        exit 1
    fi
    echo "check-format: needs clang-format" >&2
    exit 77
fi
cd "$root"
status=0
for file in $(find main cmdline context table ping prefs ui platform \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort); do
    if ! clang-format --style=file "$file" | cmp -s - "$file"; then
        echo "check-format: $file differs from .clang-format (run: clang-format -i $file)" >&2
        clang-format --style=file "$file" | diff "$file" - | head -n 12 >&2 || true
        status=1
    fi
done
exit $status
